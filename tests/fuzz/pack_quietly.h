// Runs pack_assets in the fuzz target's own process, in the working directory.
#pragma once

#include "pack/pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Its reasons and warnings on standard error are sent away; libFuzzer's own reports go
// there too, so the stream comes back afterwards.
inline int pack_quietly()
{
    std::fflush(stderr);
    int kept = dup(STDERR_FILENO), null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
    int status = pack_assets(pack_options{});
    std::fflush(stderr);
    dup2(kept, STDERR_FILENO);
    close(kept);
    return status;
}

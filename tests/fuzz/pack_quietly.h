// Runs a plain pack_assets in the fuzz target's own process, in the working directory,
// with no one to hear what it says: 0 when it packed, 1 when it failed with a reason.
#pragma once

#include "format/failure.h"
#include "game/operations.h"

#include <new>

inline int pack_quietly()
{
    quiet_reporter quiet;
    try {
        pack_into_folder(pack_options{}, quiet);
        return 0;
    } catch (const pack_failure &) {
        return 1;
    } catch (const std::bad_alloc &) { // said as "not enough memory", as pack_assets does
        return 1;
    }
}

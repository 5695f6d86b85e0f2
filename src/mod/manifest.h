// mod.json read into what it says, each field checked against the format (see mod.h).
#pragma once

#include "mod/mod.h"

#include <optional>
#include <string>
#include <vector>

struct manifest_picture {
    mod_archive archive;
    int number;
    std::string file;
    std::optional<std::uint64_t> base;
    std::uint64_t hash;
};

struct manifest {
    std::string name, version, author, pack_assets;
    std::vector<manifest_picture> pictures;
};

// Parses mod.json's text; refuses (see entries.h) anything that is not the format.
manifest parse_manifest(const std::string &text);

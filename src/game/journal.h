// The journal of a run that replaces the game's files, pack_assets.journal in the game's
// folder (see transaction.h for how it is used). Text, a line each:
//   # ...                                          comments, passed over
//   install                                        the run's kind: install, restore or
//                                                  game-updated, as its option names it
//   committed                                      there once every new file is in place
//   gx00.idx 60 0123456789abcdef 72 fedcba9876543210
//                                                  a file: its name, then the size and the
//                                                  XXH3-64 hash of what was there and of what
//                                                  will be, "- -" for no file before
// A file is named once at most, and only those its kind replaces: for an install or a
// restore the game's four archive files and the records original/last-install.txt and
// original/installed-mods.txt; for --game-updated the four in original/ and the records
// original/originals.txt and original/last-install.txt.
#pragma once

#include "game/records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct file_change {
    std::filesystem::path final; // the new file waits at partial_of(final)
    digest before, after;        // before is not present where there is no file yet
};

struct journal {
    std::string doing; // "install", "restore" or "game-updated"
    bool committed = false;
    std::vector<file_change> changes;
};

// A journal holds a few lines; a larger file is none.
const std::int64_t largest_journal = 1 << 16;

// The files a journal of a kind may name, as above; none for a kind there is not.
std::vector<std::filesystem::path> replaceable_files(const std::string &doing);

// The files a journal of any kind may name.
std::vector<std::filesystem::path> replaceable_files();

// What a run of a kind does, as a failure says it cannot ("cannot install: ...").
std::string action_of(const std::string &doing);

std::string journal_text(const journal &run);

// The journal a text holds, or nothing where it does not read as one journal_text writes.
std::optional<journal> parse_journal(const std::string &text);

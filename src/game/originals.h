// original/: the game's own four archive files, kept whole or not at all.
//
// The first install copies them into original.partial.copy/, each checked byte for byte
// and against the size and hash of what was checked in the game, records what they are
// in originals.txt there, and only then renames the folder to original/: there is never
// part of a copy. Nothing writes over them later. Before every install and restore they
// are checked against originals.txt; a whole copy with no record (one the user made, or
// an earlier version kept) is taken as it is and recorded.
#pragma once

#include "game/records.h"

#include <filesystem>
#include <string>
#include <vector>

struct kept_originals {
    bool kept = false;     // original/ holds the four files
    bool recorded = false; // and originals.txt says what they are
    digests files;
};

// What original/ holds, checked: none of the four files and no record of an install, or
// all four, each what its record says. Anything else is a failure that names the file, as
// it comes for doing ("install", "restore"): part of a copy, a changed file, a record of
// an install with no copy of the files it replaced, so that an install's files are
// never taken for the game's own.
kept_originals check_originals(const std::string &doing, reporter &report);

// Keeps the game's four files, whose digests are given, in original/ as above. A failure
// leaves no original/ and names what failed.
void keep_originals(const digests &game, reporter &report);

// Records a copy that was there without a record, as it is.
void record_originals(const digests &files);

// The text of original/originals.txt for these files.
std::string originals_text(const digests &files);

// The files original/ holds that a copy of it keeps: the four and the records there.
std::vector<std::filesystem::path> files_of_originals();

// Keeps original/ as it is before pack_assets --game-updated takes the game's files as
// its own: the files above copied into original.partial.before-update/, each checked
// byte for byte (the four against the digests of the game's own files) and recorded
// where original/ holds no record, then that folder renamed onto the first free name of
// original.before-update, original.before-update-2, ... (never onto one there), which
// it returns. Nothing writes there afterwards. A failure leaves no copy and names what
// failed.
std::filesystem::path keep_old_originals(const digests &originals, reporter &report);

// Takes back a copy kept by this run, when the run fails and changes nothing else.
void discard_old_originals(const std::filesystem::path &kept);

// The game's own files of its earlier versions: each folder of the working folder whose
// name starts with original.before-update (the copies keep_old_originals keeps) and that
// holds the four archive files, in name order. One that lacks a file is passed over.
std::vector<std::filesystem::path> earlier_originals();

// Takes back a copy kept by this run, when the install fails and leaves the game's files
// as they were: original/ goes whole, or stays whole.
void discard_kept_originals();

// Whether a folder is where the game's own files are kept, or an earlier version kept
// them: original/ of the working folder (or a partial copy), or any folder holding a
// record of them or of an install. No pack writes there.
bool holds_kept_originals(const std::filesystem::path &folder);

// Removes what a killed run left of a copy: the files it writes in original.partial.copy/
// and original.partial.before-update/, then each folder when nothing else is in it.
void clear_partial_originals();

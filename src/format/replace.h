// Replacing files so that a failure half-way leaves them as they were: the new files are
// written under partial names first; then the files they replace are checked, kept and
// replaced all together or not at all.
#pragma once

#include "format/report.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A file written under its partial name, to be renamed onto its final name.
struct replacement {
    std::filesystem::path partial, final;
};

// Why a file cannot be replaced or moved, in the words a user acts on: on Windows a file
// that a running program holds open cannot be.
std::string replace_reason(const std::error_code &error);

// Removes what was left at a partial name: a file or a link, never a folder, which is
// the user's.
void remove_partial(const std::filesystem::path &partial);

// Fails, naming it, unless each path is a regular file or nothing, so that nothing is
// replaced that is not a file, and no rename is tried that must fail.
void check_replaceable(const std::vector<std::filesystem::path> &paths, const std::string &nothing_changed);

// Copies a file to a partial name, written to the disk and checked byte for byte against
// the original, counting the bytes written and read back (twice its size) where asked;
// a failure removes the partial file and names what failed.
void copy_into_partial(const std::filesystem::path &from, const std::filesystem::path &partial,
                       byte_count *progress = nullptr);

// Copies a file, whole or not at all: into its partial name as above, and only then
// renamed onto the copy's name.
void copy_checked(const std::filesystem::path &from, const std::filesystem::path &to);

// Renames every partial file onto its final name, all or none. Each final file is first
// moved aside to its own partial name ("gx00.idx" to "gx00.idx.partial.old"), and the
// moves are on the disk before any name is taken again: each is
// known to be replaceable before any is replaced (on Windows a file a running program
// holds open is not, and is said to be in use). When a rename fails the new files that
// took a name are removed and the files moved aside put back, and the failure names what
// could not be renamed and why,
// ending with nothing_changed (when it is not empty). Once all are renamed the files
// moved aside are removed.
void replace_all(const std::vector<replacement> &files, const std::string &nothing_changed, reporter &report);

// What a run killed in the middle of replace_all leaves, set right: when a final file is
// missing and its old one is still aside, every file aside is put back; otherwise the
// files aside are old ones that were replaced, and are removed.
void recover_replaced(const std::vector<std::filesystem::path> &finals);

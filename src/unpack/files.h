// What the two conversions of unpack_assets share: opening an archive file with the one
// message the program ever shows, and writing output files whole or not at all.
#pragma once

#include "format/file_io.h"
#include "format/output_names.h"

// Opens an archive file for reading and update ("r+b"), so that a file that may not be
// written is refused like a missing one. On failure shows "Could not open NAME" and
// returns NULL.
std::FILE *open_archive_file(const char *name);

// An output file is whole or absent. It is written under its partial name and renamed
// onto the final name only once complete, so a failed write (a full disk, say) never
// leaves a broken file nor spoils the file of an earlier run, and a link planted at the
// final name is replaced, not written through.

// Removes the partial files that a killed run left in an output folder, and any link
// planted at a partial name, so that nothing is written through one. Run once per
// folder before writing to it. Only the program's own partial names are taken, and only
// files and links: whatever else the folder holds is the user's.
void clear_partial_files(const char *folder, const char *extension);

// Renames the partial file onto the final name when it is complete; removes it otherwise.
void end_output(const output_file &output, bool complete);

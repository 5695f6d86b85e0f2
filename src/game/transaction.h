// Replacing the game's files as a database commits a transaction, so that a failure, a
// kill or a power cut at any step leaves them all old or all new once pack_assets runs
// again, and never costs the game's own files:
//   1. the new files wait, whole and on the disk, under their partial names beside the
//      files they replace ("gx00.partial.idx");
//   2. the journal, pack_assets.journal in the game's folder, says for each file the
//      size and hash of what is there and of what will be; it is written whole, under a
//      partial name, and on the disk before any file is touched;
//   3. each file is moved aside ("gx00.idx.partial.old"), where it is checked to be what
//      the journal says was there (the game may have been updated since it was checked),
//      and the folders are written to the disk: a name is taken only once the disk has
//      it free, or a power cut could keep the new file's rename and lose the old one's;
//   4. each new file is renamed onto its name and the folders are written to the disk;
//      then the journal says the run is committed;
//   5. the files aside are removed, the folders written to the disk, and last the journal
//      goes.
// Every run of pack_assets first reads a journal it finds and sets its run right from
// what the disk holds, each file told by its size and hash: a committed run is finished,
// another undone, the old files coming back from aside or, on a first install, from
// original/. Where the disk has lost what that needs (a drive whose write cache lies
// about a sync) but kept the other way whole, the run goes the other way, and says so;
// it never leaves the game a mix, and the line it prints says what the game holds. The
// journal goes last, so a recovery that is itself cut short is done again by the next
// run. Only the files a journal may name (see journal.h) are ever renamed by what it says.
// pack_assets --game-updated replaces the files kept in original/ in the same way.
#pragma once

#include "format/report.h"
#include "game/journal.h"

#include <functional>
#include <string>
#include <vector>

// Replaces the files as above; doing ("install", "restore", "game-updated") names the run
// in the journal and the messages (see action_of in journal.h). On failure, whatever was moved is put back and the failure is thrown:
// when all of it was, after calling take_back (which takes back what the caller made for
// the run), ending "nothing was changed"; else naming each file that could not be put
// back and where it lies, the journal kept so that the next run tries again.
void replace_game_files(const std::vector<file_change> &changes, const std::string &doing,
                        const std::function<void()> &take_back, reporter &report);

// Sets right what an interrupted run left in the game's folder: the run of a journal
// found is finished or undone as above, which a line on standard output says, naming any
// file that is neither (changed since, or missing), and the partial files a killed run
// leaves are removed. Where neither way can be had it fails, naming where each file's
// bytes are, and keeps the journal. Only a run that holds the folder's lock may; one
// that could not take it fails where there is a journal. Returns whether a journal's run
// was finished or undone.
bool finish_interrupted_run(bool locked, reporter &report);

// The files of the game's folder that an interrupted run left aside ("gx00.idx.partial.old"),
// which a version that kept no journal may have left where their names were taken.
std::vector<std::filesystem::path> files_left_aside();

// What an interrupted run left that may still tell of the game's own files, as advice:
// its journal, where the run that set it right could not remove it, or a file it left
// aside; empty where there is none. While there is any, nothing takes the game's files
// as they are for its own.
std::string left_by_interrupted_run();

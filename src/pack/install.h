// Putting packed archives into the game and taking them out again, in the game's folder
// (the working directory), where its four archive files lie.
//
// The game's own files are kept in original/: copied there whole and checked before the
// first install, never written over later (a copy the user made there counts as theirs).
// Each install packs bmp/ and png/ on the layout of those originals, so what the game gets
// is its own files with the pictures that are there, and replaces the game's four files
// all together or not at all. original/last-install.txt records what the last install put
// in place (each file's size and a hash of its bytes), so that a game whose files are
// neither its own nor those (it was updated, or another tool changed them) is not touched.
#pragma once

// pack_assets --install. Says so, changes nothing and succeeds when the game would get the
// files it has.
void install();

// pack_assets --restore: the originals back into the game, all four or none; original/
// stays as it is.
void restore();

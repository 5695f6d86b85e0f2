// A game's folder for the tests of --install and --restore: the sample game, unpacked,
// and what tells its files apart.
#pragma once

#include "fixture.h"

#include <map>
#include <string>

extern const char *const archive_names[4];
extern const bytes png_signature;

// The four archive files of a folder ("" for the game's own), by name; a missing one is
// left out.
std::map<std::string, bytes> archives_in(const fs::path &folder);

std::string bytes_of(const bytes &content);
bytes as_bytes(const std::string &text);

// What a shell command prints; a failure of the command fails the test.
std::string command_output(const std::string &command);
std::string quoted(const fs::path &path);
// XXH3-64 in 16 hex digits, as xxhsum gives it for these bytes.
std::string xxhsum_of(const bytes &content);

// Whether there is anything at a path, a link to nothing included.
bool is_there(const fs::path &path);

// The sample game, unpacked; edit() redraws two pictures, replaces one PNG file and adds
// one.
struct game_folder {
    scratch_dir dir;
    std::map<std::string, bytes> originals;
    fs::path operator/(const std::string &name) const { return dir / name; }
    const fs::path &path() const { return dir.path(); }

    game_folder();
    void edit();
};

// What unpacking a folder's four archive files gives, by file name.
tree unpacked(const fs::path &archives);

// The pictures of a game's bmp/ and png/, by file name.
tree pictures_of(const fs::path &game);

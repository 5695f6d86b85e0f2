// The thumbnails the window shows: a picture of the game's own files, of a mod, or of bmp/
// or png/, decoded when first shown and kept for a while (the last few hundred), so that
// scrolling thousands of them stays smooth and memory small.
#pragma once

#include "pack/game_entries.h"
#include "programs/mod_manager/model.h"

#include <FL/Fl_RGB_Image.H>

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where a version of a picture comes from.
struct picture_source {
    enum class kind { game, mod, folder } from = kind::game;
    std::string mod; // the mod's file in mods/, for kind::mod
    bool operator<(const picture_source &other) const
    {
        return from != other.from ? from < other.from : mod < other.mod;
    }
    bool operator==(const picture_source &other) const { return from == other.from && mod == other.mod; }
};

class thumbnails {
public:
    static constexpr int side = 64;

    // A thumbnail of side pixels at most, the picture's shape kept; null where there is no
    // such picture or it cannot be read.
    Fl_RGB_Image *get(const picture_source &source, const picture_ref &picture);
    // Forgets every picture: the files changed.
    void clear();
    // Closes the game's files, which it opens again when a thumbnail needs them: pack_assets
    // may run beside the window, and Windows replaces no file that is open.
    void close_files() { game_.reset(); }
    // While a job may replace the game's files none of them is held open, since Windows
    // refuses to replace an open file: the thumbnails made are still shown, and none of the
    // game's is made meanwhile.
    void let_go_of_game(bool let_go);

private:
    std::unique_ptr<Fl_RGB_Image> make(const picture_source &source, const picture_ref &picture);
    std::optional<std::vector<unsigned char>> bytes_of(const picture_source &source, const picture_ref &picture);
    using key = std::pair<picture_source, picture_ref>;
    std::map<key, std::unique_ptr<Fl_RGB_Image>> made_;
    std::list<key> used_; // the most recent first
    std::string mod_read_; // the mod whose pictures are held
    std::map<picture_ref, std::vector<unsigned char>> mod_pictures_;
    std::unique_ptr<game_entries> game_; // the game's own files, open
    bool game_let_go_ = false;
};

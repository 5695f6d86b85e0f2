// What the mods window shows and does, apart from how it draws it: its rows (the mods of
// mods/ in the order they go in, the player's edits, the game's own pictures), the game's
// state, the order of the mods and their switches, who gives each picture, and what each
// action runs. It works in the game's folder (the working directory), through the
// operations of pack_assets (game/operations.h), never a second way. No toolkit here, so
// that it is tested without a display.
#pragma once

#include "format/report.h"
#include "game/operations.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct picture_ref {
    mod_archive archive = mod_archive::gx00;
    std::uint64_t number = 0;
    bool operator==(const picture_ref &other) const { return archive == other.archive && number == other.number; }
    bool operator<(const picture_ref &other) const
    {
        return archive != other.archive ? archive < other.archive : number < other.number;
    }
};

// "bmp/00007", as messages and the window name a picture.
std::string picture_name(const picture_ref &picture);

struct window_row {
    enum class kind { mod, edits, game } what = kind::mod;
    std::string file;   // "blue-sky.zip" in mods/, for a mod
    std::string title;  // its name and version, or the row's own title
    std::string author; // of a mod, where its mod.json names one
    bool on = true;
    std::string state; // "fits", "made for another version of the game: ...", "refused: ..."
    std::vector<picture_ref> pictures;
    bool read = false; // its state is known (the listing has come)
};

class mods_model {
public:
    // "Mods – Sky" for a game in a folder named Sky.
    std::string title() const;

    // The rows known at once, from the names in mods/ and mods/order.txt: the mods unread,
    // then the player's edits and the game's own pictures.
    void list(reporter &report);
    // Every mod read, with its state, and what the game holds (slow: it reads every mod and
    // hashes the game's files). A failure leaves the rows as they were.
    void read_states(reporter &report);
    // The player's edits, for their row (slow: each picture of bmp/ is decoded).
    void read_edits(reporter &report);

    const std::vector<window_row> &rows() const { return rows_; }
    std::size_t mod_count() const;
    // A line for the game: its own files, the last install (which mods, how many of the
    // player's edits), or changed from outside.
    std::string game_line() const;
    bool game_changed_from_outside() const { return game_.kind == game_standing::changed; }

    // Moves a mod up or down the order, or turns it on or off, and writes mods/order.txt at
    // once; false where the row cannot move so (the first up, a row that is no mod).
    bool move(std::size_t row, int by, reporter &report);
    bool toggle(std::size_t row, reporter &report);

    // The mods that give a picture, in order (the last wins), and what wins it: a mod's file,
    // "your edit", or nothing where the game keeps its own.
    std::vector<std::string> givers(const picture_ref &picture) const;
    std::string winner(const picture_ref &picture) const;

    // The actions, each an operation of pack_assets.
    bool install(reporter &report) { return install_into_game(report); }
    bool restore(reporter &report) { return restore_game(report); }
    void add(const std::vector<std::filesystem::path> &zips, reporter &report) { add_mods_to_game(zips, false, report); }
    std::filesystem::path make(const mod_options &options, reporter &report) { return make_mod_zip(options, report); }
    void take_out(std::size_t row, reporter &report);
    std::filesystem::path edit(const picture_ref &picture, reporter &report)
    {
        return write_picture_to_edit(picture.archive, picture.number, report);
    }
    void unpack(const std::filesystem::path &unpacker, reporter &report) { unpack_game_pictures(unpacker, report); }

private:
    std::vector<ordered_mod> order() const;
    void add_fixed_rows();
    std::vector<window_row> rows_;
    game_standing game_{game_standing::no_install_yet, {}};
    std::size_t edits_ = 0;
    bool edits_read_ = false;
    put_together together_;
};

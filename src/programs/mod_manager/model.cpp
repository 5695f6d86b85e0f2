/*
 * Keeps the window's rows in one fixed order, the mods first, then the edits row, then the game's
 * row, so that any row index below mod_count() is a mod. list() fills the rows from names alone;
 * read_states() and read_edits() later put real states in place of "checking…", and who gives a
 * picture is known only after read_states(). A change of order or switch is made in rows_ first,
 * written through set_mod_order(), and undone when the writing throws.
 */
#include "programs/mod_manager/model.h"
#include "format/failure.h"
#include "format/file_io.h"
#include "format/output_names.h"
#include "game/records.h"

#include <algorithm>

namespace fs = std::filesystem;

std::string picture_name(const picture_ref &picture)
{
    const char *folder = picture.archive == mod_archive::gx00 ? "bmp" : "png";
    // The folder's name serves as the extension too. The extension is then cut at the last dot,
    // which leaves a label to which thumbnails::bytes_of() can add ".bmp" or ".png" to get a path.
    std::string file = name_output(folder, picture.number, folder).final_name;
    return file.substr(0, file.rfind('.'));
}

namespace {

const char checking[] = "checking\u2026";

std::string count_of_pictures(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

std::string state_of(const found_mod &mod)
{
    switch (mod.state) {
    case found_mod::standing::refused:
        return "refused: " + mod.why;
    case found_mod::standing::other_version:
        return "made for another version of the game: " + mod.why;
    case found_mod::standing::second_version:
        return "a second version of " + mod.why;
    default:
        // Pictures lost to a later mod are told before anything else: 12 pictures of which 3 are
        // lost give "12 pictures, 3 won by a later mod", and only with none lost does a checked
        // mod read "12 pictures, fits".
        return count_of_pictures(mod.pictures.size()) +
               (mod.won_by_later > 0 ? ", " + std::to_string(mod.won_by_later) + " won by a later mod"
                : mod.checked        ? ", fits"
                                     : ", not checked against the game's version (no mod.json)");
    }
}

std::string file_name_of(const std::string &shown)
{
    // "mods/blue-sky.zip" gives "blue-sky.zip". Without a slash find() gives npos, and npos + 1 is
    // 0, so the whole name comes back.
    return shown.substr(shown.find('/') + 1);
}

// The pictures of the game's own files: from original/ where the four are kept there.
fs::path games_own_folder()
{
    // One file missing is enough to give the empty path: the four are used together or not at all.
    for (const char *name : archive_file_names)
        if (type_of(originals_folder / name) != fs::file_type::regular)
            return "";
    return originals_folder;
}

} // namespace

std::string mods_model::title() const
{
    std::error_code error;
    return "Mods \u2013 " + fs::current_path(error).filename().u8string();
}

void mods_model::list(reporter &report)
{
    // Cleared before the names are read, so when mods_in_order() throws the list is left empty.
    rows_.clear();
    for (const ordered_mod &mod : mods_in_order(report)) {
        window_row row;
        row.file = mod.name;
        row.title = mod.name;
        row.on = mod.on;
        row.state = checking;
        rows_.push_back(row);
    }
    add_fixed_rows();
}

void mods_model::add_fixed_rows()
{
    window_row edits;
    edits.what = window_row::kind::edits;
    edits.title = "Your edits";
    // The count outlives list(), which makes this row anew: after a first read_edits() the old
    // number shows until the next one, though the row's pictures are empty till then.
    edits.state = edits_read_ ? count_of_pictures(edits_) : checking;
    rows_.push_back(edits);
    window_row game;
    game.what = window_row::kind::game;
    game.title = "The game's own pictures";
    game.read = true;
    if (in_game_folder()) {
        game_entries entries(games_own_folder());
        // Numbers are positions in the archive and holes are left out, so a picture's index in the
        // row can be lower than its number.
        for (std::uint64_t n = 0; n < entries.image_count(); ++n)
            if (entries.image_record_of(n))
                game.pictures.push_back({mod_archive::gx00, n});
        for (std::uint64_t n = 0; n < entries.png_count(); ++n)
            if (entries.has_png(n))
                game.pictures.push_back({mod_archive::pnglib, n});
    }
    game.state = count_of_pictures(game.pictures.size());
    rows_.push_back(game);
}

void mods_model::read_states(reporter &report)
{
    // Everything is gathered in locals before rows_ is touched, so a throw here changes nothing.
    mods_listing listing = read_game_mods(report);
    std::vector<window_row> rows;
    for (const found_mod &mod : listing.together.found) {
        window_row row;
        row.file = file_name_of(mod.file);
        row.title = mod.name.empty() ? row.file : mod.name + (mod.version.empty() ? "" : " " + mod.version);
        row.author = mod.author;
        row.on = mod.on;
        row.state = state_of(mod);
        for (const picture_key &key : mod.pictures)
            row.pictures.push_back({key.first, std::uint64_t(key.second)});
        row.read = true;
        rows.push_back(row);
    }
    // The listing knows only mods, so the other rows are carried over as they stand, after the
    // mods, as mod_count() needs.
    for (const window_row &row : rows_)
        if (row.what != window_row::kind::mod)
            rows.push_back(row);
    rows_ = rows;
    game_ = listing.game;
    together_ = std::move(listing.together);
}

void mods_model::read_edits(reporter &report)
{
    players_edits edits = read_players_edits(report);
    auto row = std::find_if(rows_.begin(), rows_.end(), [](const window_row &r) { return r.what == window_row::kind::edits; });
    if (row == rows_.end())
        return;
    // Emptied first, since the row may hold the pictures of an earlier reading.
    row->pictures.clear();
    for (const numbered_file &file : edits.bmp)
        row->pictures.push_back({mod_archive::gx00, file.number});
    for (const numbered_file &file : edits.png)
        row->pictures.push_back({mod_archive::pnglib, file.number});
    edits_ = row->pictures.size();
    edits_read_ = true;
    row->state = std::to_string(edits_) + (edits_ == 1 ? " picture" : " pictures");
    row->read = true;
}

std::size_t mods_model::mod_count() const
{
    // As the mods come first, this is also the index of the first row that is no mod.
    return std::size_t(std::count_if(rows_.begin(), rows_.end(), [](const window_row &r) {
        return r.what == window_row::kind::mod;
    }));
}

std::string mods_model::game_line() const
{
    std::string edits = edits_read_ ? " You have " + std::to_string(edits_) +
                                          (edits_ == 1 ? " edited picture." : " edited pictures.")
                                    : "";
    switch (game_.kind) {
    case game_standing::no_install_yet:
        return "The game has its own files; no install has been made here yet." + edits;
    case game_standing::own:
        return "The game has its own files." + edits;
    case game_standing::changed:
        return "The game's files are neither its own nor what the last install put there: was the game updated?";
    default:
        break;
    }
    std::string mods;
    // Two mods read "a.zip and b.zip", three "a.zip, b.zip and c.zip".
    for (std::size_t i = 0; i < game_.mods.size(); ++i)
        mods += (i == 0 ? "" : i + 1 == game_.mods.size() ? " and " : ", ") + file_name_of(game_.mods[i].file);
    return "The game has the last install's files, " + (mods.empty() ? "with no mod." : "with " + mods + ".") + edits;
}

std::vector<ordered_mod> mods_model::order() const
{
    std::vector<ordered_mod> mods;
    for (const window_row &row : rows_)
        if (row.what == window_row::kind::mod)
            mods.push_back({row.file, row.on});
    return mods;
}

bool mods_model::move(std::size_t row, int by, reporter &report)
{
    // Row 0 moved by -1 wraps round to the largest size_t, and the last mod moved down lands on
    // mod_count(); the one test of to against mod_count() refuses both.
    std::size_t to = std::size_t(std::int64_t(row) + by);
    if (row >= mod_count() || to >= mod_count())
        return false;
    std::swap(rows_[row], rows_[to]);
    // order() reads rows_, so the swap has to come before the writing. It is taken back on any
    // exception, which then goes on to the caller, so that the rows do not show an order that was
    // not saved.
    try {
        set_mod_order(order(), report);
    } catch (...) {
        std::swap(rows_[row], rows_[to]);
        throw;
    }
    return true;
}

bool mods_model::toggle(std::size_t row, reporter &report)
{
    if (row >= mod_count())
        return false;
    rows_[row].on = !rows_[row].on;
    try {
        set_mod_order(order(), report);
    } catch (...) {
        rows_[row].on = !rows_[row].on;
        throw;
    }
    return true;
}

std::vector<std::string> mods_model::givers(const picture_ref &picture) const
{
    // Tested before the number is narrowed to int for the key, where a larger one could turn into
    // another picture's number.
    if (picture.number > std::uint64_t(mod_limits::last_number))
        return {};
    auto found = together_.givers.find({picture.archive, int(picture.number)});
    std::vector<std::string> files;
    if (found != together_.givers.end())
        for (const std::string &shown : found->second)
            files.push_back(file_name_of(shown));
    return files;
}

std::string mods_model::winner(const picture_ref &picture) const
{
    // An edit of the player's that wins goes before any mod; after it the last giver wins, and an
    // empty string means the game's own picture stays.
    if (picture.number <= std::uint64_t(mod_limits::last_number) &&
        together_.own_wins.count({picture.archive, int(picture.number)}))
        return "your edit";
    std::vector<std::string> files = givers(picture);
    return files.empty() ? "" : files.back();
}

void mods_model::take_out(std::size_t row, reporter &report)
{
    if (row >= mod_count())
        return;
    take_mod_out(rows_[row].file, report);
}

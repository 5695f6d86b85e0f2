/*
 * Makes a mod's zip out of the pictures in bmp/ and png/ that are the player's own edits. make_mod
 * collects the hashes of the game's entries and the record of mods, lets one pass for each folder
 * add its pictures to a single mod in memory, checks the mod's size, and only then writes the zip,
 * so a failure on the way leaves none behind. make_mod does not check its options itself: they
 * must have passed mod_options_problem first, since the name becomes a file name.
 */
#include "game/make_mod.h"
#include "game/edits.h"
#include "format/file_io.h"
#include "game/mods_record.h"
#include "game/originals.h"
#include "game/records.h"
#include "mod/mod_writer.h"
#include "format/failure.h"
#include "pack/game_entries.h"
#include "pack/packing.h"
#include "pack/summary.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace fs = std::filesystem;

namespace {

// The common end of the failure messages. It is a plain array, so joining it to a literal needs a
// std::string on one side.
const char nothing_made[] = "no mod was made";

bool is_reserved_on_windows(std::string name)
{
    // The device's name before any extension, as Windows reads "NUL.txt" too.
    name = name.substr(0, name.find('.'));
    // "nul .txt" is cut to "nul " above, loses its space here and is then found as NUL.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // toupper is undefined for negative values, which a plain char of a UTF-8 name can have, hence
    // the cast.
    for (char &c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(std::begin(devices), std::end(devices), name) != std::end(devices))
        return true;
    // COM1 to COM9 and LPT1 to LPT9 are refused; COM0 and COM10 pass.
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

std::vector<unsigned char> read_whole(const fs::path &path)
{
    input_file file(path);
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (std::uint64_t(file.size()) > mod_limits::entry_bytes)
        fail(display_name(path) + " is larger than a mod's picture may be (256 MiB); " + nothing_made);
    std::vector<unsigned char> bytes(std::size_t(file.size()));
    file.read_exactly(bytes.data(), bytes.size());
    return bytes;
}

mod_picture picture_of(mod_archive archive, const numbered_file &file, std::optional<std::uint64_t> base,
                       std::vector<unsigned char> bytes)
{
    // Compared in the file's wide type, because the number is narrowed to int below and a larger
    // one would be changed by that.
    if (file.number > std::uint64_t(mod_limits::last_number))
        fail(display_name(file.path()) + ": a mod holds pictures numbered up to " +
             std::to_string(mod_limits::last_number) + "; " + nothing_made);
    std::uint64_t number = file.number;
    mod_picture picture;
    picture.archive = archive;
    picture.number = int(number);
    picture.base = base;
    // Must come before the move on the next line, which leaves bytes without its contents. This is
    // the hash of the file's bytes, also for bmp/, where the search for edits goes by the image's
    // hash instead.
    picture.hash = bytes_hash(bytes.data(), bytes.size());
    picture.bytes = std::move(bytes);
    return picture;
}

// The pictures of bmp/ whose image is the player's own edit; of those, the ones of another
// size than the game's entry, named in other_sizes.
void add_changed_images(const std::vector<numbered_file> &files, game_entries &game, const mods_record &history,
                        earlier_versions &earlier, mod &made, std::vector<std::string> &other_sizes)
{
    for (const numbered_file &file : files) {
        std::optional<std::uint64_t> base = game.image_hash(file.number);
        picture p = read_picture(file.path());
        // Both hashes here are of the image, not of the file, so they can be compared with each
        // other but not with the hash that picture_of stores.
        if (!is_own_edit(image_hash_of(p), base, mod_archive::gx00, file, history, earlier))
            continue;
        // The file is read again, whole, because the mod carries the file as it stands and not the
        // decoded picture.
        made.pictures.push_back(picture_of(mod_archive::gx00, file, base, read_whole(file.path())));
        std::optional<image_record> record = game.image_record_of(file.number);
        // Another size does not keep the picture out of the mod; it is only noted, for make_mod to
        // report at the end. Without a record there is no size to compare with.
        if (record && (record->width != p.width || record->height != p.height))
            other_sizes.push_back(other_size_line(file.number, p.width, p.height, *record));
    }
}

const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The files of png/ whose bytes are the player's own edit. A file that is no PNG file (a
// JPEG saved as .png) is refused: the game's library would take it, but a mod must not
// carry it to other players.
void add_changed_pngs(const std::vector<numbered_file> &files, game_entries &game, const mods_record &history,
                      earlier_versions &earlier, mod &made)
{
    for (const numbered_file &file : files) {
        std::optional<std::uint64_t> base = game.png_hash(file.number);
        std::vector<unsigned char> bytes = read_whole(file.path());
        // Here the file's bytes are compared, unlike in bmp/, so a PNG that was merely saved again
        // with other compression differs from the game's.
        if (!is_own_edit(bytes_hash(bytes.data(), bytes.size()), base, mod_archive::pnglib, file, history, earlier))
            continue;
        // Comes after the test for an edit, so a file that is not the player's own is passed over
        // whatever its kind. An empty file is let through. One of 1 to 7 bytes is refused by its
        // length, before the comparison could read past its end.
        if (!bytes.empty() && (bytes.size() < 8 || !std::equal(png_signature, png_signature + 8, bytes.begin())))
            fail("cannot make the mod: " + display_name(file.path()) + " is no PNG file (a picture of another kind "
                 "saved as .png?), which a mod must not carry; save it as PNG; " + nothing_made);
        made.pictures.push_back(picture_of(mod_archive::pnglib, file, base, std::move(bytes)));
    }
}

// A mod larger than a mod may be would be refused by every player's pack_assets.
void check_size(const mod &made)
{
    std::uint64_t total = 0;
    for (const mod_picture &picture : made.pictures)
        total += picture.bytes.size();
    // The one added stands for the entry that the zip holds besides its pictures, so a mod may
    // have one picture fewer than the limit of entries.
    if (made.pictures.size() + 1 > mod_limits::entries)
        fail("the mod would hold more than " + std::to_string(mod_limits::entries - 1) + " pictures; " + nothing_made);
    if (total > mod_limits::total_bytes)
        fail("the mod's pictures are larger than a mod may be (1 GiB together); " + std::string(nothing_made));
}

// "00007, 00012 and 3 more" for the numbers of an archive's pictures in a mod.
std::string numbers_of(const mod &made, mod_archive archive)
{
    std::vector<std::string> numbers;
    for (const mod_picture &picture : made.pictures)
        if (picture.archive == archive)
            numbers.push_back(picture_file_name(archive, picture.number).substr(4, 5));
    const std::size_t shown = 8; // in a line of 80 columns
    std::string text;
    for (std::size_t i = 0; i < numbers.size() && i < shown; ++i)
        text += (i ? ", " : "") + numbers[i];
    // Of 11 pictures the first 8 are listed, followed by "and 3 more"; exactly 8 are listed with
    // nothing after them.
    if (numbers.size() > shown)
        text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

void say_made(const fs::path &zip, const mod &made, std::size_t size, reporter &report)
{
    report.say("Made the mod " + display_name(zip) + ": " + std::to_string(made.pictures.size()) +
               (made.pictures.size() == 1 ? " picture, " : " pictures, ") + std::to_string(size) + " bytes.");
    // The comma stands only between a version and an author, so either may be given alone.
    if (!made.version.empty() || !made.author.empty())
        report.say("  " + (made.version.empty() ? "" : "version " + made.version) +
                   (made.version.empty() || made.author.empty() ? "" : ", ") +
                   (made.author.empty() ? "" : "by " + made.author));
    std::string images = numbers_of(made, mod_archive::gx00), pngs = numbers_of(made, mod_archive::pnglib);
    if (!images.empty())
        report.say("  bmp/ " + images);
    if (!pngs.empty())
        report.say("  png/ " + pngs);
    report.say("These are the pictures of bmp/ and png/ that differ from the game's own.");
}

// Writes the zip under its partial name, then onto its own only where that is free.
void write_zip(const fs::path &zip, const std::vector<unsigned char> &bytes)
{
    fs::path partial = partial_of(zip);
    write_partial_text(partial, std::string(bytes.begin(), bytes.end()));
    // make_mod looked for the name before it read the pictures, but a file may have taken it
    // since. This step decides, and such a file is not written over.
    std::error_code error = rename_to_free_name(partial, zip);
    if (error) {
        // Has to precede both calls of fail, which end the function, or the partial file would
        // stay behind.
        remove_if_file(partial);
        if (error == std::errc::file_exists)
            fail("cannot make the mod: " + display_name(zip) + " is there already; give the mod another name; " +
                 nothing_made);
        fail("cannot make the mod: cannot name it " + display_name(zip), error);
    }
    sync_folder(zip.parent_path());
}

std::string mod_name_problem(const std::string &name)
{
    // Goes first because front() and back() below need at least one character. The limit counts
    // bytes: 100 letters of three bytes each make 300 and are refused.
    if (name.empty() || name.size() > 200)
        return "a mod's name has 1 to 200 bytes";
    // Bytes from 0x80 up pass, so names in other scripts work; whether they are proper UTF-8 is
    // left to mod_options_problem.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || std::string("/\\:*?\"<>|").find(char(c)) != std::string::npos)
            return "a mod's name names its zip file, so it holds no control character nor any of / \\ : * ? \" < > |";
    if (name.front() == ' ' || name.back() == ' ' || name.back() == '.' || name.front() == '.')
        return "a mod's name names its zip file, so it neither starts nor ends with a space or a dot";
    if (is_reserved_on_windows(name))
        return "a mod's name names its zip file, and Windows keeps " + name + " for a device";
    return "";
}

} // namespace

std::string mod_options_problem(const mod_options &options)
{
    // Each later test runs only while no problem is found, so the first one is what the player
    // reads. An empty text means the options are good.
    std::string problem = mod_name_problem(options.name);
    if (problem.empty() && !is_mod_text(options.name))
        problem = "a mod's name is UTF-8, as mod.json holds it";
    if (problem.empty() && !is_mod_text(options.version))
        problem = "--mod-version takes at most 200 bytes of UTF-8 and no control character";
    if (problem.empty() && !is_mod_text(options.author))
        problem = "--author takes at most 200 bytes of UTF-8 and no control character";
    return problem;
}

fs::path make_mod(const mod_options &options, reporter &report)
{
    fs::path zip = options.zip.empty() ? fs::u8path(options.name + ".zip") : options.zip;
    // An early look, to spare the player the whole search when the name is taken.
    if (type_of(zip) != fs::file_type::not_found)
        fail("cannot make the mod: " + display_name(zip) + " is there already; give the mod another name; " +
             nothing_made);
    kept_originals originals = check_originals("make a mod", report);
    mods_record history = read_mods_record("make a mod");
    // After an install the game's files already hold the player's pictures, and comparing with
    // them would hide the edits; so the kept originals are used where there are any.
    game_entries game(originals.kept ? originals_folder : fs::path());
    earlier_versions earlier;
    picture_files pictures = find_pictures(report);
    mod made;
    made.name = options.name;
    made.version = options.version;
    made.author = options.author;
    made.pack_assets = UNPACK_ASSETS_VERSION;
    std::vector<std::string> other_sizes;
    // The mod holds the bytes of its pictures together until the zip is built, so memory may run
    // out in either pass.
    try {
        add_changed_images(pictures.bmp, game, history, earlier, made, other_sizes);
        add_changed_pngs(pictures.png, game, history, earlier, made);
    } catch (const std::bad_alloc &) {
        fail("not enough memory to hold the mod's pictures; " + std::string(nothing_made));
    }
    if (made.pictures.empty())
        fail("no mod to make: no picture in bmp/ or png/ differs from the game's own (nor is other than a mod put "
             "there); " + std::string(nothing_made));
    check_size(made);
    std::vector<unsigned char> bytes;
    try {
        bytes = write_mod_zip(made);
    } catch (const std::runtime_error &error) {
        // The writer's message is passed on with the ending the other failures have.
        fail(error.what() + std::string("; ") + nothing_made);
    }
    write_zip(zip, bytes);
    say_made(zip, made, bytes.size(), report);
    // Said once the zip is in place, as a hint and not a refusal.
    if (!other_sizes.empty())
        report.say("Of another size than the game's, which it may draw at its own size:");
    for (const std::string &line : other_sizes)
        report.say("  " + line);
    return zip;
}

#include "game/install.h"
#include "format/file_io.h"
#include "game/mods.h"
#include "game/mods_record.h"
#include "game/originals.h"
#include "game/records.h"
#include "game/transaction.h"
#include "format/failure.h"
#include "format/input.h"
#include "pack/packing.h"
#include "format/replace.h"
#include "pack/summary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace fs = std::filesystem;

namespace {

const char nothing_changed[] = "nothing was changed";
const char checking_the_game[] = "Checking the game's files";
const char install_advice[] = "If the game was updated, pack_assets --game-updated takes its files as they are now "
                              "as its own; if you copied files into the game yourself, put the four files of "
                              "original/ back first";
const char restore_advice[] = "If the game was updated, its files are its own now and there is nothing to restore: "
                              "pack_assets --game-updated takes them as such; if you copied files into the game "
                              "yourself, put the four files of original/ back first";
const char mixed_advice[] = "pack_assets --restore puts the game's own back in place of the others; then install again";
const char game_updated[] = "game-updated"; // the kind of the run that takes an update

// The advice for game files that are neither the game's own nor the last install's. What
// an interrupted run left may tell of the game's own: while anything is there, no advice
// takes the game's files as they are.
std::string advice(const char *when_none_left)
{
    std::string left = left_by_interrupted_run();
    return left.empty() ? when_none_left : left;
}

// "mods/a.zip, mods/b.zip and 3 more"
std::string list_of(const std::vector<std::string> &names)
{
    const std::size_t shown = 5;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i)
        list += (i ? ", " : "") + names[i];
    if (names.size() > shown)
        list += " and " + std::to_string(names.size() - shown) + " more";
    return list;
}

// A failure before any of the game's files is touched says so.
[[noreturn]] void fail_untouched(const pack_failure &failure)
{
    if (failure.reason.find(nothing_changed) != std::string::npos)
        throw failure;
    fail(failure.reason + "; " + nothing_changed, failure.lines);
}

// The record of the last install, needed where the game's files are not its own: one that
// does not read as a record is named, as what cannot tell them apart.
std::optional<digests> last_install(const std::string &doing)
{
    std::optional<digests> record = read_record(last_install_record);
    // No record at all is an ordinary state and returns nothing. Only something that is there and
    // does not read as a record is a failure.
    if (!record && type_of(last_install_record) != fs::file_type::not_found)
        fail("cannot " + doing + ": " + display_name(last_install_record) + " does not read as the record of an "
             "install, so the game's files cannot be told from an install's; " + nothing_changed);
    return record;
}

// What tells that the game's files are neither its own nor the last install's, and what
// to do: the first file that is neither, which an update may have put there; else, where
// each is one or the other but not all the same one, the first that is its own again.
std::string what_changed(const digests &now, const digests &originals, const std::optional<digests> &record)
{
    const std::string unchanged = std::string("; ") + nothing_changed + ". ";
    for (int k = 0; k < 4; ++k) {
        std::string name = archive_file_names[k];
        if (now[k] != originals[k] && !(record && now[k] == (*record)[k]))
            return name + (now[k].present() ? " is neither the game's own (original/" + name +
                                                  ") nor what the last install put there"
                                            : " is missing") + unchanged + advice(install_advice);
    }
    int k = 0;
    while (k < 3 && now[k] == (*record)[k])
        ++k;
    std::string name = archive_file_names[k];
    return name + " is the game's own (original/" + name + ") but other files are what the last install put there" +
           unchanged + advice(mixed_advice);
}

void require_game_archives(bool originals_kept)
{
    for (const char *name : archive_file_names) {
        fs::file_type type = type_of(name);
        if (type != fs::file_type::not_found && type != fs::file_type::regular)
            fail(std::string("cannot install: ") + name + " is no file (a link or a folder): --install replaces only "
                 "files; put the file itself in the game's folder; " + nothing_changed);
        // Whether originals are kept decides the advice: with them a missing file can be put back,
        // without them the program most likely runs in the wrong folder.
        if (type != fs::file_type::regular)
            fail(std::string("cannot install: ") + name + " is not here; " +
                 (originals_kept ? "pack_assets --restore puts the game's own files back"
                                 : "run pack_assets --install in the game's folder, where gx00.idx, gx00.dat, "
                                   "pnglib.idx and pnglib.dat lie"));
    }
}

// Packs the pictures beside the game, on the layout of its own files: those in original/
// where they are kept, else those in the game. The files are closed again before any is
// replaced, which Windows would refuse for a file held open.
packed_archives pack_beside_the_game(const picture_files &pictures, bool originals_kept, archive_output &output,
                                     reporter &report)
{
    fs::path from = originals_kept ? originals_folder : fs::path();
    original_archive image_archive, png_library;
    open_original(from / "gx00.idx", from / "gx00.dat", image_archive);
    open_original(from / "pnglib.idx", from / "pnglib.dat", png_library);
    return pack_pictures(pictures, &image_archive, &png_library, output, report);
}

// What a failed run that left the game's files as they were takes back, so that nothing
// was changed: the copy of the originals it made, or the record it wrote of a copy.
void take_back_records(const kept_originals &originals, bool kept_now)
{
    // A copy made by this run goes as a whole. For an older copy only the record that it lacked
    // before is removed, and a copy that had its record already is left alone.
    if (kept_now)
        discard_kept_originals();
    else if (originals.kept && !originals.recorded)
        remove_if_file(originals_record);
}

void say_unchanged(bool own, reporter &report)
{
    report.say(own ? "Nothing to install: no picture differs from the game's own; nothing was changed."
                   : "Nothing to install: the game has these pictures already; nothing was changed.");
}

// Writes the record of the install under its partial name, and the record of a copy of
// the originals that has none.
void write_records(const kept_originals &originals, const std::vector<file_change> &changes,
                   const fs::path &record_partial, const std::optional<mods_record> &mods)
{
    try {
        if (originals.kept && !originals.recorded)
            record_originals(originals.files);
        digests made;
        for (int k = 0; k < 4; ++k)
            made[k] = changes[std::size_t(k)].after;
        write_partial_text(record_partial, last_install_text(made));
        if (mods)
            write_partial_text(partial_of(mods_record_path), mods_record_text(*mods));
    } catch (const pack_failure &failure) {
        fail("cannot install: " + failure.reason + "; " + nothing_changed);
    }
}

// The pictures to pack: the player's own, and where there are mods or were, the mods'
// put together with them; never the game's of before its update, so that the game keeps
// the update's. Nothing at all to pack is a failure, unless mods of the last install were
// taken out: then the game gets its own files back.
put_together pictures_to_install(const kept_originals &originals, const mods_record &history, bool with_mods,
                                 reporter &report)
{
    game_entries game(originals.kept ? originals_folder : fs::path());
    earlier_versions earlier;
    put_together together;
    if (!with_mods) {
        together.pictures = find_pictures(report);
        try {
            leave_out_earlier_versions(together.pictures, game, earlier, together.of_earlier_versions, report);
        } catch (const pack_failure &failure) {
            fail_untouched(failure);
        }
        return together;
    }
    picture_files own = scan_picture_folders();
    warn_of_passed_over(own, report);
    bool none_found = own.bmp.empty() && own.png.empty();
    together = put_mods_together(std::move(own), game, history, earlier, "install", report);
    if (together.pictures.bmp.empty() && together.pictures.png.empty() && together.record.mods.empty() &&
        none_found && history.mods.empty())
        fail("nothing to install: no mod in mods/ and no numbered file (00000.bmp, 00000.png, ...) in bmp/ or png/");
    return together;
}

// "Left out, as WHAT, not your edits:" and the first of the files below.
void add_left_out_note(const std::string &what, const std::vector<std::string> &files, pack_summary &summary)
{
    if (files.empty())
        return;
    summary.notes.push_back("Left out, as " + what + ", not your edits:");
    summary.notes.push_back("  " + files.front() +
                            (files.size() > 1 ? " and " + std::to_string(files.size() - 1) + " more" : ""));
}

void add_mod_notes(const put_together &together, pack_summary &summary)
{
    bool none = together.pictures.bmp.empty() && together.pictures.png.empty();
    std::vector<std::string> going_in, off;
    for (const found_mod &mod : together.found)
        if (!mod.on)
            off.push_back(mod.file);
        else
            for (const std::string &line : lines_of(mod, false))
                going_in.push_back(line);
    std::string no_mod = together.found.empty() ? "No mod in mods/" : "No mod of mods/ is on";
    if (going_in.empty() && together.record.mods.empty())
        summary.notes.push_back(none ? no_mod + " and no picture of yours: the game has its own pictures again."
                                     : no_mod + ": the game has your own pictures only.");
    if (!going_in.empty())
        summary.notes.push_back("Mods, in order (a later one wins a picture):");
    for (const std::string &line : going_in)
        summary.notes.push_back("  " + line);
    if (!off.empty())
        summary.notes.push_back("Off in mods/order.txt, so not in the game: " + list_of(off));
    const std::size_t shown = 20;
    if (!together.conflicts.empty())
        summary.notes.push_back("Pictures given more than once, the winner first:");
    for (std::size_t i = 0; i < together.conflicts.size() && i < shown; ++i)
        summary.notes.push_back("  " + together.conflicts[i]);
    if (together.conflicts.size() > shown)
        summary.notes.push_back("  and " + std::to_string(together.conflicts.size() - shown) +
                                " more; pack_assets --mods lists them all");
    add_left_out_note("pictures a mod put into the game before", together.taken_as_mods, summary);
}

// What an install would put into the game, for the question a double-click asks: the mods
// that go in, those that come out, and how many of the player's own pictures.
std::vector<std::string> what_goes_in(const put_together &together, const mods_record &history,
                                      const packed_archives &packed)
{
    std::vector<std::string> in, out;
    for (const installed_mod &m : together.record.mods)
        in.push_back(m.file);
    for (const installed_mod &m : history.mods)
        if (std::none_of(in.begin(), in.end(), [&](const std::string &file) { return file == m.file; }))
            out.push_back(m.file);
    std::size_t edits = packed.images.changed + packed.images.added + packed.pngs.changed + packed.pngs.added -
                        packed.images.from_mods - packed.pngs.from_mods;
    std::error_code error;
    std::vector<std::string> lines{"This puts into the game in " + display_name(fs::current_path(error)) + ":"};
    lines.push_back(in.empty() ? "  no mod" : "  the mods " + list_of(in));
    if (!out.empty())
        lines.push_back("  and takes out the mods " + list_of(out));
    lines.push_back("  " + std::to_string(edits) + (edits == 1 ? " picture" : " pictures") +
                    " of yours that differ from the game's own");
    return lines;
}

} // namespace

bool install(reporter &report, bool ask_first)
{
    kept_originals originals = check_originals("install", report);
    require_game_archives(originals.kept);
    check_replaceable({last_install_record, mods_record_path}, nothing_changed);
    mods_record history = read_mods_record("install");
    bool with_mods = has_mods_folder() || !history.mods.empty() || !history.put.empty();
    digests now = digests_in("", &report, checking_the_game);
    bool own = !originals.kept || now == originals.files;
    std::optional<digests> record = own ? std::nullopt : last_install("install");
    if (!own && !(record && now == *record))
        fail("cannot install: " + what_changed(now, originals.files, record));

    put_together together = pictures_to_install(originals, history, with_mods, report);
    std::optional<archive_output> output;
    packed_archives packed;
    std::vector<file_change> changes;
    try {
        output.emplace(archive_output::in_working_folder{});
        packed = pack_beside_the_game(together.pictures, originals.kept, *output, report);
        clear_staged_pictures();
        output->close_files();
        for (int k = 0; k < 4; ++k) {
            const fs::path &partial = output->partial_names()[std::size_t(k)];
            changes.push_back({archive_file_names[k], now[k], digest_of(partial)});
            keep_mode(archive_file_names[k], partial);
        }
    } catch (const pack_failure &failure) {
        clear_staged_pictures();
        fail_untouched(failure);
    }
    std::optional<mods_record> mods = with_mods ? std::optional<mods_record>(together.record) : std::nullopt;
    bool same_mods = !mods || *mods == history;
    if (same_mods &&
        std::all_of(changes.begin(), changes.end(), [](const file_change &c) { return c.before == c.after; }))
        return say_unchanged(own, report), false;
    if (ask_first && !report.ask(what_goes_in(together, history, packed), "Install now?")) {
        report.say("Nothing was installed; nothing was changed.");
        return false;
    }

    bool kept_now = false;
    fs::path record_partial = partial_of(last_install_record);
    auto take_back = [&] { take_back_records(originals, kept_now); };
    try {
        if (!originals.kept)
            keep_originals(now, report), kept_now = true;
        write_records(originals, changes, record_partial, mods);
        changes.push_back({last_install_record, digest_of(last_install_record), digest_of(record_partial)});
        if (mods)
            changes.push_back({mods_record_path, digest_of(mods_record_path), digest_of(partial_of(mods_record_path))});
    } catch (const pack_failure &) {
        remove_if_file(record_partial);
        remove_if_file(partial_of(mods_record_path));
        take_back();
        throw;
    }
    output->hand_over();
    replace_game_files(changes, "install", take_back, report);

    pack_summary summary = summary_of(packed, *output);
    summary.heading = "Installed into the game, on the layout of its own archives:";
    if (kept_now)
        summary.notes.push_back("The game's own files were copied to original/ first.");
    if (with_mods)
        add_mod_notes(together, summary);
    add_left_out_note("pictures of the game before its update", together.of_earlier_versions, summary);
    summary.next_step = "The game uses the new files now; pack_assets --restore puts its own back.";
    say_summary(summary, report);
    return true;
}

bool restore(reporter &report)
{
    kept_originals originals = check_originals("restore", report);
    if (!originals.kept)
        fail("nothing to restore: there are no original files in original/");
    digests now = digests_in("", &report, checking_the_game);
    std::optional<digests> record = now == originals.files ? std::nullopt : last_install("restore");
    std::vector<file_change> changes;
    for (int k = 0; k < 4; ++k) {
        std::string name = archive_file_names[k];
        if (now[k] == originals.files[k])
            continue;
        if (now[k].present() && !(record && now[k] == (*record)[k]))
            fail("cannot restore: " + name + " is neither the game's own (original/" + name +
                 ") nor what the last install put there; " + nothing_changed + ". " + advice(restore_advice));
        changes.push_back({name, now[k], originals.files[k]});
    }
    if (changes.empty()) {
        report.say("Nothing to restore: the game has its own files; nothing was changed.");
        return false;
    }
    try {
        if (!originals.recorded)
            record_originals(originals.files);
        byte_count copied{report, "Copying the game's own files back", 0};
        for (const file_change &change : changes)
            copied.total += 2 * std::uint64_t(change.after.size);
        for (const file_change &change : changes) {
            fs::path original = originals_folder / change.final, partial = partial_of(change.final);
            copy_into_partial(original, partial, &copied);
            keep_mode(change.before.present() ? change.final : original, partial);
            if (digest_of(partial) != change.after)
                fail("cannot restore: " + display_name(original) + " changed while it was copied; " + nothing_changed);
        }
    } catch (const pack_failure &failure) {
        for (const file_change &change : changes)
            remove_if_file(partial_of(change.final));
        take_back_records(originals, false);
        fail_untouched(failure);
    }
    replace_game_files(changes, "restore", [&] { take_back_records(originals, false); }, report);
    report.say("Restored the game's own files from original/, which stays as it is.");
    report.say("Next: pack_assets --install puts your pictures into the game again.");
    return true;
}

namespace {

std::string cannot_take()
{
    return "cannot " + action_of(game_updated) + ": ";
}

// Each of the game's four files, as a file: a missing one is no update but a file to put
// back, by the launcher (the new version's) or from original/.
void require_every_game_file(bool originals_kept)
{
    for (const char *name : archive_file_names) {
        fs::file_type type = type_of(name);
        if (type == fs::file_type::not_found)
            fail(cannot_take() + name + " is missing: let the game's launcher verify the game's files" +
                 (originals_kept ? ", or put it back first with pack_assets --restore" : "") + "; " + nothing_changed);
        if (type != fs::file_type::regular)
            fail(cannot_take() + name + " is no file (a link or a folder): put the file itself in the game's folder; " +
                 nothing_changed);
    }
}

// The files to take as the game's own: each that is neither its own nor the last install's.
std::vector<int> files_to_take(const digests &now, const digests &originals, const std::optional<digests> &record)
{
    std::vector<int> taken;
    for (int k = 0; k < 4; ++k)
        if (now[k] != originals[k] && !(record && now[k] == (*record)[k]))
            taken.push_back(k);
    return taken;
}

bool is_taken(const std::vector<int> &taken, int k)
{
    return std::find(taken.begin(), taken.end(), k) != taken.end();
}

// Where the game's own file k lies once the files are taken: in the game where it is
// taken, else in original/.
fs::path own_file(const std::vector<int> &taken, int k)
{
    return is_taken(taken, k) ? fs::path(archive_file_names[k]) : originals_folder / archive_file_names[k];
}

std::vector<unsigned char> bytes_of_file(const fs::path &path)
{
    input_file file(path);
    std::vector<unsigned char> content(std::size_t(file.size()));
    file.read_exactly(content.data(), content.size());
    return content;
}

// Where an index file reads past the end of its data file, the first entry that does, as
// "image 3 ends at byte 60012 of 54112"; empty where none does.
std::string past_the_end(int index, const fs::path &index_file, const fs::path &data_file)
{
    std::vector<unsigned char> entries = bytes_of_file(index_file);
    std::int64_t data_size = input_file(data_file).size();
    if (index == 0) {
        for (std::size_t i = 0; i + image_record_size <= entries.size(); i += image_record_size) {
            image_record record = decode_image_record(&entries[i]);
            std::int64_t end = record.offset + 2 * pixel_count(record);
            if (!is_hole(record) && end > data_size)
                return "image " + std::to_string(i / image_record_size) + " ends at byte " + std::to_string(end) +
                       " of " + std::to_string(data_size);
        }
    } else {
        for (std::size_t i = 0; i + png_slot_size <= entries.size(); i += png_slot_size) {
            std::int32_t slot = read_le32(&entries[i]);
            if (slot > data_size)
                return "entry " + std::to_string(i / png_slot_size) + " starts at byte " + std::to_string(slot) +
                       " of " + std::to_string(data_size);
        }
    }
    return "";
}

// A launcher may replace one file of an archive and not the other: where the index of the
// game's own then reads past the end of its data file, the pair may be of two versions.
// The formats allow it (those bytes read as zeros), so it is only said.
void warn_of_mismatched_pairs(const std::vector<int> &taken, reporter &report)
{
    for (int index : {0, 2}) {
        if (!is_taken(taken, index) && !is_taken(taken, index + 1))
            continue;
        std::string past = past_the_end(index, own_file(taken, index), own_file(taken, index + 1));
        if (!past.empty())
            report.warn(std::string(archive_file_names[index]) + " reads past the end of " +
                        archive_file_names[index + 1] + " (" + past + "): the two may be of two versions of the game, "
                        "one replaced by the update and not the other; they are taken as they are");
    }
}

// Whole blocks, as a disk gives files room: 4 KiB on most.
std::uint64_t in_blocks(std::uint64_t size)
{
    return (size + 4095) / 4096 * 4096;
}

// Room for the copy of original/, the files taken, the new records and the journal, all
// there at once before the old files go. A disk short of it is refused before anything
// is written.
void require_room(const std::vector<int> &taken, const digests &now)
{
    std::uint64_t needed = 4 * in_blocks(1);
    for (const fs::path &file : files_of_originals()) {
        std::error_code error;
        needed += in_blocks(fs::file_size(file, error));
    }
    for (int k : taken)
        needed += in_blocks(std::uint64_t(now[k].size));
    std::error_code error;
    fs::space_info disk = fs::space(".", error);
    if (!error && disk.available < needed)
        fail(cannot_take() + "that needs " + std::to_string(needed) + " bytes free on this disk, which has " +
             std::to_string(disk.available) + "; make room and run again; " + nothing_changed);
}

// Writes the new originals under their partial names in original/, copied from the game
// and checked, and the new records: original/originals.txt of the game's own files, and
// original/last-install.txt where there is one, each file taken as what the install put
// there. Returns the changes to make.
std::vector<file_change> write_new_originals(const std::vector<int> &taken, const digests &now,
                                             const kept_originals &originals, const std::optional<digests> &record,
                                             reporter &report)
{
    std::vector<file_change> changes;
    byte_count copied{report, "Copying the game's files into original/", 0};
    for (int k : taken)
        copied.total += 2 * std::uint64_t(now[k].size);
    digests own = originals.files;
    for (int k : taken) {
        fs::path original = originals_folder / archive_file_names[k], partial = partial_of(original);
        copy_into_partial(archive_file_names[k], partial, &copied);
        keep_mode(archive_file_names[k], partial);
        if (digest_of(partial) != now[k])
            fail(std::string(archive_file_names[k]) + " changed while it was copied");
        changes.push_back({original, originals.files[k], now[k]});
        own[k] = now[k];
    }
    write_partial_text(partial_of(originals_record), originals_text(own));
    changes.push_back({originals_record, digest_of(originals_record), digest_of(partial_of(originals_record))});
    if (record) {
        digests installed = *record;
        for (int k : taken)
            installed[k] = now[k];
        write_partial_text(partial_of(last_install_record), last_install_text(installed));
        changes.push_back(
            {last_install_record, digest_of(last_install_record), digest_of(partial_of(last_install_record))});
    }
    // Their names are on the disk before the journal, so that a run cut short, even where
    // the disk then loses a sync, can always be finished.
    if (!sync_folder(originals_folder))
        fail(std::string("cannot write original/ to the disk: ") + std::strerror(errno));
    return changes;
}

// What the game's files hold now, of the last install's mods.
game_standing standing_of_game(const kept_originals &originals, const mods_record &history, reporter &report)
{
    if (!originals.kept)
        return {game_standing::no_install_yet, {}};
    digests now = digests_in("", &report, checking_the_game);
    std::optional<digests> record = read_record(last_install_record);
    if (now == originals.files)
        return {game_standing::own, {}};
    if (record && now == *record)
        return {game_standing::last_install, history.mods};
    return {game_standing::changed, {}};
}

void say_installed(const game_standing &game, reporter &report)
{
    if (game.kind == game_standing::no_install_yet)
        report.say("The game has its own files; no install has been made here yet.");
    else if (game.kind == game_standing::own)
        report.say("The game has its own files.");
    else if (game.kind == game_standing::changed)
        report.say("The game's files are neither its own nor what the last install put there.");
    else
        report.say(game.mods.empty() ? "The game has the last install's files, with no mod."
                                     : "The game has the last install's files, with these mods:");
    for (const installed_mod &m : game.mods)
        report.say("  " + m.file + ": " + m.name + (m.version.empty() ? "" : " " + m.version));
}

} // namespace

mods_listing read_mods_listing(reporter &report)
{
    kept_originals originals = check_originals("list the mods", report);
    mods_record history = read_mods_record("list the mods");
    picture_files own = scan_picture_folders();
    mods_listing listing;
    {
        game_entries game(originals.kept ? originals_folder : fs::path());
        earlier_versions earlier;
        listing.together = put_mods_together(std::move(own), game, history, earlier, "list the mods", report);
    }
    listing.game = standing_of_game(originals, history, report);
    return listing;
}

void show_mods(reporter &report)
{
    mods_listing listing = read_mods_listing(report);
    const put_together &together = listing.together;
    if (together.found.empty())
        report.say("No mod in mods/.");
    else
        report.say("Mods in mods/, in the order they go into the game (a later one wins a picture):");
    for (const found_mod &mod : together.found)
        for (const std::string &line : lines_of(mod, true))
            report.say("  " + line);
    if (!together.conflicts.empty())
        report.say("Pictures given more than once, the winner first:");
    for (const std::string &line : together.conflicts)
        report.say("  " + line);
    say_installed(listing.game, report);
}

void add_mods(const std::vector<fs::path> &zips, bool ask_first, reporter &report)
{
    add_mods_to_folder(zips, ask_first, report, [&] { install(report); });
    std::vector<std::string> names;
    for (const fs::path &zip : zips)
        names.push_back(zip.filename().u8string());
    std::string list = names.size() == 1 ? names[0] : list_of({names.begin(), names.end() - 1}) + " and " + names.back();
    report.say(list + (names.size() == 1 ? " is" : " are") + " in mods/ now: turn " + (names.size() == 1 ? "it" : "them") +
               " off in mods/order.txt, or take " + (names.size() == 1 ? "it" : "them") + " out of mods/, and run "
               "pack_assets --install again to take " + (names.size() == 1 ? "it" : "them") + " out of the game.");
}

bool take_updated_files(reporter &report)
{
    std::string left = left_by_interrupted_run();
    if (!left.empty())
        fail(cannot_take() + left + "; " + nothing_changed);
    kept_originals originals = check_originals(action_of(game_updated), report);
    require_every_game_file(originals.kept);
    if (!originals.kept) {
        report.say("Nothing to take: no install was made here, so the game's files are its own as they are; nothing "
                   "was changed.");
        return false;
    }
    // A record there that is no file is refused by check_originals and last_install.
    digests now = digests_in("", &report, checking_the_game);
    std::optional<digests> record = last_install(action_of(game_updated));
    std::vector<int> taken = files_to_take(now, originals.files, record);
    if (taken.empty()) {
        report.say("Nothing to take: each of the game's files is its own (original/) or what the last install put "
                   "there; nothing was changed.");
        return false;
    }
    warn_of_mismatched_pairs(taken, report);
    require_room(taken, now);

    fs::path kept;
    auto take_back = [&] {
        if (!kept.empty())
            discard_old_originals(kept);
    };
    std::vector<file_change> changes;
    try {
        kept = keep_old_originals(originals.files, report);
        changes = write_new_originals(taken, now, originals, record, report);
    } catch (const pack_failure &failure) {
        for (const fs::path &file : replaceable_files(game_updated))
            remove_if_file(partial_of(file));
        take_back();
        std::string reason = cannot_take() + failure.reason;
        fail(reason.find(nothing_changed) == std::string::npos ? reason + "; " + nothing_changed : reason);
    }
    replace_game_files(changes, game_updated, take_back, report);

    for (int k : taken)
        report.say("Took " + std::string(archive_file_names[k]) + " (" + std::to_string(now[k].size) +
                   " bytes) as the game's own, as it is now.");
    report.say("original/ as it was before is kept in " + display_name(kept) + "/.");
    report.say("Pictures of bmp/ and png/ unpacked before the update are not taken for your edits: an install "
               "leaves out those the update changed, and the game keeps its new ones.");
    report.say("Next: pack_assets --install puts your edits and mods into this version of the game; a mod made "
               "for another is refused by name.");
    return true;
}

/*
 * Turns a run's journal into text and back, and holds the lists of files that each kind of run may
 * replace. journal_text and parse_journal have to agree on the order of lines: the kind, then the
 * committed mark, then the files. The reader looks up the list for the kind it has just read and
 * refuses the whole text at the first name outside it, so a damaged journal gives nothing rather
 * than half a run.
 */
#include "game/journal.h"
#include "game/mods_record.h"
#include "format/failure.h"
#include "pack/output.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string digest_fields(const digest &side)
{
    // The longest text is two spaces, 20 characters of size, 16 hex digits and the closing zero,
    // 39 bytes in all.
    char fields[64];
    if (side.present())
        std::snprintf(fields, sizeof fields, " %" PRId64 " %016" PRIx64, side.size, side.hash);
    else
        std::snprintf(fields, sizeof fields, " - -");
    return fields;
}

bool parse_digest(const std::string &size, const std::string &hash, digest &side)
{
    // Both dashes together mean no file; a single one falls through and is refused below.
    if (size == "-" && hash == "-")
        return side = {}, true;
    char *end = nullptr;
    long long bytes = std::strtoll(size.c_str(), &end, 10);
    // With exactly 16 hex digits the strtoull below cannot overflow.
    if (*end || bytes < 0 || hash.size() != 16 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    side = {bytes, std::strtoull(hash.c_str(), nullptr, 16)};
    return true;
}

// A file's line, or nothing where it is not one.
std::optional<file_change> parse_change(const std::string &line)
{
    std::istringstream fields(line);
    std::string name, sizes[2], hashes[2], more;
    file_change change;
    // Reading a sixth field must fail, so extra text at the end refuses the line. Fields split at
    // white space, so a replaceable file's name must hold none.
    if (!(fields >> name >> sizes[0] >> hashes[0] >> sizes[1] >> hashes[1]) || fields >> more ||
        !parse_digest(sizes[0], hashes[0], change.before) || !parse_digest(sizes[1], hashes[1], change.after) ||
        !change.after.present())
        return std::nullopt;
    change.final = fs::u8path(name);
    return change;
}

} // namespace

std::vector<fs::path> replaceable_files(const std::string &doing)
{
    std::vector<fs::path> files;
    if (doing == "install" || doing == "restore") {
        files.assign(std::begin(archive_file_names), std::end(archive_file_names));
        files.push_back(last_install_record);
        files.push_back(mods_record_path);
    } else if (doing == "game-updated") {
        for (const char *name : archive_file_names)
            files.push_back(originals_folder / name);
        files.push_back(originals_record);
        files.push_back(last_install_record);
    }
    return files;
}

std::vector<fs::path> replaceable_files()
{
    std::vector<fs::path> files = replaceable_files("install");
    // last_install_record is on both lists, and the search keeps it from being added twice.
    for (const fs::path &file : replaceable_files("game-updated"))
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    return files;
}

std::string action_of(const std::string &doing)
{
    return doing == "game-updated" ? "take the game's files as its own" : doing;
}

std::string journal_text(const journal &run)
{
    std::string text = "# pack_assets --" + run.doing + " is replacing the game's files; its next run finishes or "
                       "undoes it.\n"
                       "# A line a file: the name, then size and XXH3-64 hash before and after (- for no file).\n"
                       "# Meanwhile the new file is at its partial name (gx00.partial.idx), the old one aside "
                       "(gx00.idx.partial.old).\n" +
                       run.doing + "\n" + (run.committed ? "committed\n" : "");
    for (const file_change &change : run.changes)
        text += display_name(change.final) + digest_fields(change.before) + digest_fields(change.after) + "\n";
    return text;
}

std::optional<journal> parse_journal(const std::string &text)
{
    std::istringstream lines(text);
    journal run;
    std::vector<fs::path> allowed;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        if (run.doing.empty()) {
            run.doing = line;
            allowed = replaceable_files(run.doing);
            continue;
        }
        // The mark counts once and only ahead of the files. Anywhere else the word goes on to
        // parse_change, which refuses it for its lack of fields.
        if (line == "committed" && !run.committed && run.changes.empty()) {
            run.committed = true;
            continue;
        }
        std::optional<file_change> change = parse_change(line);
        if (!change)
            return std::nullopt;
        auto named = std::find(allowed.begin(), allowed.end(), change->final);
        if (named == allowed.end())
            return std::nullopt;
        allowed.erase(named); // once at most
        run.changes.push_back(*change);
    }
    // Catches an unknown kind with no files after it, and an empty text, whose kind is still
    // empty.
    if (replaceable_files(run.doing).empty())
        return std::nullopt;
    return run;
}

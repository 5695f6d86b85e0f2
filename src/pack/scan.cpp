/*
 * Turns the bmp/ and png/ folders into sorted lists of numbered files, and opens the game's
 * archives as templates. A folder entry is listed, passed over for its name, noted as no file, or
 * dropped when it is neither a file nor numbered. The sort by number is what the duplicate check,
 * the index size check and later the slot-by-slot packing rely on. The leftovers are gathered in
 * the same result and become one warning.
 */
#include "pack/scan.h"
#include "format/archive_format.h"
#include "format/file_io.h"
#include "format/output_names.h"
#include "format/failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <optional>

namespace fs = std::filesystem;

namespace {

// An index must hold every position up to the last number, each within 32-bit sizes.
void check_index_size(const std::vector<numbered_file> &files, std::uint64_t entry_size, const char *folder)
{
    // The list is sorted, so the last number is the largest. With 4-byte slots the limit is
    // 2147483647 / 4 = 536870911, so 536870910 is the highest number accepted, giving an index of
    // 2147483644 bytes.
    if (!files.empty() && files.back().number >= std::uint64_t(max_int32) / entry_size)
        fail(std::string("entry numbers in ") + folder + " are too large for an index");
}

// What a name that is no regular file stands for, followed through links.
const char *kind_of(const fs::directory_entry &entry)
{
    std::error_code error;
    switch (entry.status(error).type()) {
    case fs::file_type::not_found: return "a link to nothing";
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a pipe";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    default: return "not a file";
    }
}

std::vector<numbered_file> numbered_files(const char *folder, const char *extension, picture_files &found)
{
    std::vector<numbered_file> files;
    std::error_code error;
    fs::directory_iterator entry(folder, error), end;
    // A missing folder counts as empty; any other error leaves the loop unentered and fails after
    // it.
    if (error == std::errc::no_such_file_or_directory)
        return files;
    for (; !error && entry != end; entry.increment(error)) {
        // Kept apart from the listing's error, so that one entry whose type cannot be read is
        // treated as no file and does not end the listing.
        std::error_code type_error;
        std::string name = entry->path().filename().u8string();
        std::optional<std::uint64_t> number = entry_number(name, extension);
        if (!entry->is_regular_file(type_error)) {
            // Other folders and such are the user's own business; a picture's name is not.
            if (number)
                found.not_files.push_back(display_name(entry->path()) + " (" + kind_of(*entry) + ")");
        } else if (number) {
            files.push_back({*number, folder, std::move(name), {}});
        } else {
            found.passed_over.push_back(display_name(entry->path()));
        }
    }
    // A failed increment also lands here, so a half-read folder is never packed as if it were
    // whole.
    if (error)
        fail("cannot read the folder " + std::string(folder), error);
    // By name too, so that two files for one number are named in the same order each run.
    std::sort(files.begin(), files.end(), [](const numbered_file &a, const numbered_file &b) {
        return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    // Sorting has put equal numbers side by side, so comparing neighbours finds every duplicate.
    for (std::size_t i = 1; i < files.size(); ++i)
        if (files[i].number == files[i - 1].number)
            fail("two files for entry " + std::to_string(files[i].number) + " in " + folder + ": " +
                 display_name(files[i - 1].path()) + " and " + display_name(files[i].path()));
    files.shrink_to_fit();
    return files;
}

} // namespace

picture_files scan_picture_folders()
{
    picture_files found;
    found.bmp = numbered_files("bmp", "bmp", found);
    found.png = numbered_files("png", "png", found);
    check_index_size(found.bmp, image_record_size, "bmp");
    check_index_size(found.png, png_slot_size, "png");
    return found;
}

bool open_original(const fs::path &index_name, const fs::path &data_name, original_archive &archive)
{
    std::error_code error;
    fs::file_type index_type = fs::status(index_name, error).type(), data_type = fs::status(data_name, error).type();
    // Only a plain absence counts as missing. A status that fails otherwise gives another type, so
    // the file counts as there and is refused below rather than ignored and packed fresh.
    bool has_index = index_type != fs::file_type::not_found, has_data = data_type != fs::file_type::not_found;
    if (!has_index && !has_data)
        return false;
    if (!has_index || !has_data)
        fail(display_name(has_index ? data_name : index_name) + " is missing beside " +
             display_name(has_index ? index_name : data_name) + ": an archive's layout is kept from both of its "
             "files; pack with --fresh to lay the archives out anew");
    for (const fs::path &name : {index_name, data_name})
        if (fs::status(name, error).type() != fs::file_type::regular)
            fail("cannot read " + display_name(name) + ": it is not a file");
    archive.index = std::make_unique<input_file>(index_name);
    archive.data = std::make_unique<input_file>(data_name);
    return true;
}

namespace {

// "bmp/7.bmp, bmp/x.bmp and 3 more", in name order.
std::string list_of(std::vector<std::string> names)
{
    // A folder is listed in no set order, so sorting keeps the message the same each run.
    std::sort(names.begin(), names.end());
    const std::size_t shown = 5;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i)
        list += (i ? ", " : "") + names[i];
    if (names.size() > shown)
        list += " and " + std::to_string(names.size() - shown) + " more";
    return list;
}

std::string were_not_packed(std::size_t count, const char *things)
{
    // The word is given in the singular: 1 gives "1 file was", 3 gives "3 files were".
    return std::to_string(count) + " " + things + (count == 1 ? " was" : "s were") + " not packed";
}

} // namespace

void warn_of_passed_over(const picture_files &found, reporter &report)
{
    std::string line;
    if (!found.passed_over.empty())
        line = were_not_packed(found.passed_over.size(), "file") +
               ", not being named NNNNN.bmp in bmp/ or NNNNN.png in png/: " + list_of(found.passed_over);
    if (!found.not_files.empty())
        line += (line.empty() ? "" : "; ") + were_not_packed(found.not_files.size(), "name") +
                ", not being a file: " + list_of(found.not_files);
    if (!line.empty())
        report.warn(line);
}

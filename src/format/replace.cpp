#include "format/replace.h"
#include "format/file_io.h"
#include "format/output_names.h"
#include "format/failure.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::size_t block_size = 1 << 20;

// Where a final file waits while the new one is renamed onto its name.
fs::path aside_of(const fs::path &final)
{
    fs::path old = final;
    old += ".old";
    return fs::u8path(name_partial(old.u8string()).partial_name);
}

fs::path partial_copy_of(const fs::path &path)
{
    return fs::u8path(name_partial(path.u8string()).partial_name);
}

bool exists_as_anything(const fs::path &path)
{
    fs::file_type type = type_of(path);
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

struct closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, closer>;

std::string system_reason()
{
    return std::strerror(errno);
}

file_handle open_or_fail(const fs::path &path, const char *mode, const char *doing)
{
    file_handle file(open_file(path, mode));
    if (!file)
        fail(std::string(doing) + " " + display_name(path) + ": " + system_reason());
    return file;
}

// Copies every byte of one open file into another; fails naming the file that failed.
void copy_bytes(std::FILE *from, const fs::path &from_path, std::FILE *to, const fs::path &to_path,
                byte_count *progress)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
    for (;;) {
        errno = 0;
        std::size_t got = std::fread(block.get(), 1, block_size, from);
        if (std::ferror(from))
            fail("cannot read " + display_name(from_path) + ": " + system_reason());
        if (got == 0)
            return;
        if (std::fwrite(block.get(), 1, got, to) != got)
            fail("cannot write " + display_name(to_path) + ": " + system_reason());
        if (progress)
            progress->add(got);
    }
}

// Whether two files hold the same bytes.
bool same_bytes(const fs::path &a, const fs::path &b, byte_count *progress)
{
    file_handle one = open_or_fail(a, "rb", "cannot read"), two = open_or_fail(b, "rb", "cannot read");
    std::unique_ptr<unsigned char[]> mine(new unsigned char[block_size]), theirs(new unsigned char[block_size]);
    for (;;) {
        errno = 0;
        std::size_t got = std::fread(mine.get(), 1, block_size, one.get());
        std::size_t other = std::fread(theirs.get(), 1, block_size, two.get());
        if (std::ferror(one.get()) || std::ferror(two.get()))
            fail("cannot read back " + display_name(std::ferror(one.get()) ? a : b) + ": " + system_reason());
        if (got != other || std::memcmp(mine.get(), theirs.get(), got) != 0)
            return false;
        if (progress)
            progress->add(got);
        if (got == 0)
            return true;
    }
}

void copy_to_partial(const fs::path &from, const fs::path &partial, byte_count *progress)
{
    file_handle source = open_or_fail(from, "rb", "cannot read");
    file_handle copy = open_or_fail(partial, "wb", "cannot write");
    copy_bytes(source.get(), from, copy.get(), partial, progress);
    bool written = flush_to_disk(copy.get());
    written = std::fclose(copy.release()) == 0 && written;
    if (!written)
        fail("cannot write " + display_name(partial) + ": " + system_reason());
    if (!same_bytes(from, partial, progress))
        fail("the copy of " + display_name(from) + " in " + display_name(partial) + " differs from it");
}

// Puts the files moved aside back onto their names; says which could not be, and where
// it lies.
std::string put_back(const std::vector<fs::path> &moved_aside)
{
    std::string trouble;
    for (const fs::path &final : moved_aside) {
        std::error_code error = rename_file(aside_of(final), final);
        if (error)
            trouble += "; " + display_name(final) + " could not be put back (" + error.message() + "): it is " +
                       display_name(aside_of(final));
    }
    return trouble;
}

} // namespace

std::string replace_reason(const std::error_code &error)
{
#ifdef _WIN32
    if (error.category() == std::system_category() &&
        (error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_LOCK_VIOLATION))
        return "it is in use; close the game and run again";
#endif
    return error.message();
}

void remove_partial(const fs::path &partial)
{
    std::error_code error;
    fs::file_type type = type_of(partial);
    if (type != fs::file_type::directory && type != fs::file_type::not_found)
        fs::remove(partial, error);
}

void check_replaceable(const std::vector<fs::path> &paths, const std::string &nothing_changed)
{
    for (const fs::path &path : paths) {
        std::error_code error;
        fs::file_type type = fs::symlink_status(path, error).type();
        if (type == fs::file_type::none)
            fail("cannot replace " + display_name(path) + ": " + error.message() + "; " + nothing_changed);
        if (type != fs::file_type::regular && type != fs::file_type::not_found)
            fail("cannot replace " + display_name(path) + ": it is not a file; " + nothing_changed);
    }
}

void copy_into_partial(const fs::path &from, const fs::path &partial, byte_count *progress)
{
    remove_partial(partial); // what a killed run left
    try {
        copy_to_partial(from, partial, progress);
    } catch (...) {
        remove_partial(partial);
        throw;
    }
}

void copy_checked(const fs::path &from, const fs::path &to)
{
    fs::path partial = partial_copy_of(to);
    copy_into_partial(from, partial);
    std::error_code error = rename_file(partial, to);
    if (error) {
        remove_partial(partial);
        fail("cannot rename " + display_name(partial) + " to " + display_name(to), error);
    }
}

void replace_all(const std::vector<replacement> &files, const std::string &nothing_changed, reporter &report)
{
    std::vector<fs::path> moved_aside, renamed;
    std::error_code error;
    // Every new file goes before the old ones come back: a name whose old file cannot be
    // put back is left empty, which the next run takes for a run stopped half-way, and it
    // puts the old file back; a new file left there would have it removed as replaced.
    auto undo = [&](const std::string &reason) {
        for (const fs::path &final : renamed)
            fs::remove(final, error);
        std::string trouble = put_back(moved_aside);
        fail(reason + (!trouble.empty() ? trouble : nothing_changed.empty() ? "" : "; " + nothing_changed));
    };
    for (const replacement &file : files) {
        if (!exists_as_anything(file.final))
            continue;
        error = rename_file(file.final, aside_of(file.final));
        if (error)
            undo("cannot replace " + display_name(file.final) + ": " + replace_reason(error));
        moved_aside.push_back(file.final);
    }
    // The names are free on the disk before they are taken: else a power cut could keep a
    // new file's rename and lose the old one's move aside.
    for (const fs::path &final : moved_aside)
        if (!sync_folder(final.parent_path()))
            undo("cannot write the folder of " + display_name(final) + " to the disk: " + system_reason());
    for (const replacement &file : files) {
        error = rename_file(file.partial, file.final);
        if (error)
            undo("cannot rename " + display_name(file.partial) + " to " + display_name(file.final) + ": " +
                 replace_reason(error));
        renamed.push_back(file.final);
    }
    // The renames last before the old files go.
    for (const replacement &file : files)
        if (!sync_folder(file.final.parent_path()))
            undo("cannot write the folder of " + display_name(file.final) + " to the disk: " + system_reason());
    // Done; an old file that cannot be removed now is removed by the next run.
    for (const fs::path &final : moved_aside)
        if (!fs::remove(aside_of(final), error) && error)
            report.warn("cannot remove " + display_name(aside_of(final)) + " (" + error.message() +
                 "); the next run of pack_assets removes it");
}

void recover_replaced(const std::vector<fs::path> &finals)
{
    bool killed_half_way = false;
    for (const fs::path &final : finals)
        killed_half_way |= !exists_as_anything(final) && type_of(aside_of(final)) == fs::file_type::regular;
    std::error_code error;
    for (const fs::path &final : finals) {
        if (type_of(aside_of(final)) != fs::file_type::regular)
            continue;
        if (killed_half_way)
            rename_file(aside_of(final), final);
        else
            fs::remove(aside_of(final), error);
    }
}

#include "pack/output.h"
#include "format/file_io.h"
#include "format/output_names.h"
#include "format/failure.h"
#include "format/replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

const std::size_t block_size = 1 << 20;

std::string system_reason()
{
    return std::strerror(errno);
}

} // namespace

void output_stream::go_to(std::int64_t offset)
{
    // The stream is flushed between writing and reading by the seek itself.
    if (!seek_to(file_, offset))
        fail("cannot write " + name_ + ": " + system_reason());
    at_end_ = offset == size_;
}

void output_stream::write(const unsigned char *bytes, std::size_t count)
{
    if (!at_end_)
        go_to(size_);
    if (count > 0 && std::fwrite(bytes, 1, count, file_) != count)
        fail("cannot write " + name_ + ": " + system_reason());
    size_ += std::int64_t(count);
}

void output_stream::write_zeros(std::int64_t count)
{
    static const unsigned char zeros[4096] = {};
    for (; count > 0; count -= std::int64_t(sizeof zeros))
        write(zeros, std::size_t(std::min<std::int64_t>(count, sizeof zeros)));
}

void output_stream::copy_from(input_file &source, std::int64_t start, std::int64_t count)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
    for (std::int64_t done = 0; done < count;) {
        std::size_t part = std::size_t(std::min<std::int64_t>(std::int64_t(block_size), count - done));
        source.read_range(start + done, block.get(), part);
        write(block.get(), part);
        done += std::int64_t(part);
    }
}

void output_stream::write_at(std::int64_t offset, const unsigned char *bytes, std::size_t count)
{
    go_to(offset);
    if (count > 0 && std::fwrite(bytes, 1, count, file_) != count)
        fail("cannot write " + name_ + ": " + system_reason());
    size_ = std::max(size_, offset + std::int64_t(count));
    at_end_ = offset + std::int64_t(count) == size_;
}

void output_stream::read_at(std::int64_t offset, unsigned char *bytes, std::size_t count)
{
    go_to(offset);
    errno = 0;
    if (std::fread(bytes, 1, count, file_) != count)
        fail("cannot read back " + name_ + ": " + (errno ? system_reason() : "it changed while it was read"));
    at_end_ = false;
}

namespace {

// The game's own archives are never written over: not in the working directory, where
// they lie, nor in a folder that was unpacked (one that holds bmp/ or png/).
void check_output_folder(const fs::path &folder)
{
    std::error_code error;
    if (fs::equivalent(folder, ".", error))
        fail("will not write into the working directory, which holds the game's own archives; name another folder");
    if (fs::is_directory(folder / "bmp", error) || fs::is_directory(folder / "png", error))
        fail("will not write into " + display_name(folder) +
             ": it holds a bmp/ or png/ folder, so it looks like an unpacked game folder");
}

fs::path backup_of(const fs::path &name)
{
    fs::path backup = name;
    backup += ".bak";
    return backup;
}

// Keeps each file about to be replaced as NAME.bak, unless there is a NAME.bak already:
// the first backup holds the original and is never overwritten. A hard link costs nothing
// and leaves the file in place until it is replaced; where links are not had (a FAT
// drive, another user's file) a checked copy. Returns the backups made; a failure removes
// them again.
std::vector<fs::path> keep_backups(const std::vector<fs::path> &finals, const std::string &nothing_changed)
{
    std::vector<fs::path> made;
    std::error_code error;
    for (const fs::path &final : finals) {
        fs::path backup = backup_of(final);
        fs::file_type type = type_of(backup);
        if (type_of(final) != fs::file_type::regular || type == fs::file_type::regular)
            continue;
        try {
            if (type != fs::file_type::not_found)
                fail(display_name(backup) + " is not a file");
            fs::create_hard_link(final, backup, error);
            if (error)
                copy_checked(final, backup);
            made.push_back(backup);
        } catch (const pack_failure &failure) {
            for (const fs::path &path : made)
                fs::remove(path, error);
            fail("cannot keep " + display_name(final) + " as " + display_name(backup.filename()) + " (" +
                 failure.reason + "); " + nothing_changed);
        }
    }
    return made;
}

// Removes each file, or folder when it is empty, in order: folders deepest first.
void remove_each(const std::vector<fs::path> &paths)
{
    std::error_code error;
    for (const fs::path &path : paths)
        fs::remove(path, error);
}

// The folders that making a folder makes: it and each missing one above it, deepest first.
std::vector<fs::path> missing_folders(fs::path folder)
{
    std::vector<fs::path> missing;
    if (!folder.has_filename()) // "out/" names the folder "out"
        folder = folder.parent_path();
    for (; !folder.empty() && type_of(folder) == fs::file_type::not_found; folder = folder.parent_path())
        missing.push_back(folder);
    return missing;
}

} // namespace

archive_output::archive_output(const fs::path &folder) : folder_(folder)
{
    check_output_folder(folder);
    made_folders_ = missing_folders(folder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) {
        remove_each(made_folders_);
        fail("cannot create the folder " + display_name(folder) + (error ? ": " + error.message() : ""));
    }
    try {
        lock_folder(lock_, folder, false);
    } catch (const pack_failure &) {
        remove_each(made_folders_);
        throw;
    }
    open_partials();
}

archive_output::archive_output(in_working_folder) : in_working_folder_(true)
{
    open_partials();
}

void archive_output::open_partials()
{
    try {
        for (const char *name : archive_file_names)
            open_partial(name);
    } catch (...) {
        discard();
        throw;
    }
}

std::string archive_output::nothing_changed() const
{
    return in_working_folder_ ? "nothing was changed" : "nothing in " + display_name(folder_) + " was replaced";
}

void archive_output::open_partial(const char *name)
{
    output_file names = name_partial((folder_ / name).u8string());
    fs::path partial = fs::u8path(names.partial_name);
    // Whatever a killed run left at the partial name goes first, a link included, so that
    // nothing is written through one. A folder there is the user's.
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(partial, error)))
        fs::remove(partial, error);
    std::FILE *file = open_file(partial, "w+b");
    if (!file)
        fail("cannot write " + display_name(partial) + ": " + system_reason() + "; " + nothing_changed());
    partial_names_.push_back(partial);
    final_names_.push_back(fs::u8path(names.final_name));
    files_.push_back(file);
    streams_.emplace_back(file, display_name(partial));
}

void archive_output::discard()
{
    std::error_code error;
    for (std::FILE *file : files_)
        if (file)
            std::fclose(file);
    files_.clear();
    for (const fs::path &partial : partial_names_)
        fs::remove(partial, error);
    lock_.unlock(); // on Windows a file in the folder
    remove_each(made_folders_);
}

archive_output::~archive_output()
{
    if (!committed_)
        discard();
}

// Each file whole on the disk before any is renamed onto its name.
void archive_output::close_files()
{
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (!files_[i])
            continue;
        bool written = flush_to_disk(files_[i]);
        written = std::fclose(files_[i]) == 0 && written;
        files_[i] = nullptr;
        if (!written)
            fail("cannot write " + display_name(partial_names_[i]) + ": " + system_reason() + "; " + nothing_changed());
    }
}

std::vector<replacement> archive_output::replacements() const
{
    std::vector<replacement> files;
    for (std::size_t i = 0; i < final_names_.size(); ++i)
        files.push_back({partial_names_[i], final_names_[i]});
    return files;
}

std::vector<std::string> archive_output::commit(reporter &report)
{
    close_files();
    recover_replaced(final_names_);
    check_replaceable(final_names_, nothing_changed());
    std::vector<fs::path> backups = keep_backups(final_names_, nothing_changed());
    try {
        replace_all(replacements(), nothing_changed(), report);
    } catch (const pack_failure &) {
        remove_each(backups);
        throw;
    }
    committed_ = true;
    std::vector<std::string> kept;
    for (const fs::path &backup : backups)
        kept.push_back(display_name(backup.filename()));
    return kept;
}

#include "archive_file.h"

#include <allegro.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <filesystem>

static void report_cannot_open(const char *name)
{
    // Without a display the message goes to standard output, where it gets a line of its
    // own; a message box needs no line break.
    bool on_console = !system_driver || system_driver->id == SYSTEM_NONE;
    allegro_message(on_console ? "Could not open %s\n" : "Could not open %s", name);
}

std::FILE *open_archive_file(const char *name)
{
    std::FILE *file = std::fopen(name, "r+b");
    if (!file)
        report_cannot_open(name);
    return file;
}

bool seek_to(std::FILE *file, std::int64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

static std::int64_t position_of(std::FILE *file)
{
#ifdef _WIN32
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

std::int64_t measure_file(std::FILE *file)
{
#ifdef _WIN32
    _fseeki64(file, 0, SEEK_END);
#else
    fseeko(file, 0, SEEK_END);
#endif
    std::int64_t size = position_of(file);
    seek_to(file, 0);
    return size < 0 ? 0 : size;
}

void read_range(std::FILE *file, std::int64_t file_size, std::int64_t offset,
                unsigned char *buffer, std::size_t count)
{
    std::int64_t end = offset + static_cast<std::int64_t>(count);
    std::int64_t first = std::min(std::max<std::int64_t>(offset, 0), end);
    std::int64_t last = std::min(std::max(file_size, first), end);
    std::size_t got = 0;
    // Images usually lie in index order; a seek to where the stream stands costs a call.
    if (first < last && (position_of(file) == first || seek_to(file, first)))
        got = std::fread(buffer + (first - offset), 1, static_cast<std::size_t>(last - first), file);
    // Zero what lies before the file, and what lies past its end or was not read (the
    // file shrank under us).
    std::memset(buffer, 0, static_cast<std::size_t>(first - offset));
    std::memset(buffer + (first - offset) + got, 0, count - static_cast<std::size_t>(first - offset) - got);
}

static const char partial_mark[] = ".partial.";

static bool is_own_partial_name(const std::string &name, const char *extension)
{
    std::size_t digits = name.find_first_not_of("0123456789");
    return digits >= 5 && digits != std::string::npos &&
           name.compare(digits, std::string::npos, partial_mark + std::string(extension)) == 0;
}

void clear_partial_files(const char *folder, const char *extension)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        fs::file_type type = entry->symlink_status(ignored).type();
        if ((type == fs::file_type::regular || type == fs::file_type::symlink) &&
            is_own_partial_name(entry->path().filename().string(), extension))
            fs::remove(entry->path(), ignored);
    }
}

output_file name_partial(const std::string &final_name)
{
    std::size_t dot = final_name.rfind('.');
    return {final_name, final_name.substr(0, dot) + partial_mark + final_name.substr(dot + 1)};
}

output_file name_output(const char *folder, std::uint64_t position, const char *extension)
{
    char final_name[64];
    std::snprintf(final_name, sizeof final_name, "%s/%05" PRIu64 ".%s", folder, position, extension);
    return name_partial(final_name);
}

void end_output(const output_file &output, bool complete)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (complete)
        fs::rename(output.partial_name, output.final_name, error);
    // A folder at the partial name, where nothing could be written, is the user's.
    if ((!complete || error) && !fs::is_directory(fs::symlink_status(output.partial_name, error)))
        fs::remove(output.partial_name, error);
}

#include "archive_file.h"

#include <allegro.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <filesystem>

std::uint16_t read_le16(const unsigned char *bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::int32_t read_le32(const unsigned char *bytes)
{
    std::uint32_t value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                          std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return static_cast<std::int32_t>(value);
}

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

std::int64_t measure_file(std::FILE *file)
{
#ifdef _WIN32
    _fseeki64(file, 0, SEEK_END);
    std::int64_t size = _ftelli64(file);
#else
    fseeko(file, 0, SEEK_END);
    std::int64_t size = ftello(file);
#endif
    seek_to(file, 0);
    return size < 0 ? 0 : size;
}

void read_range(std::FILE *file, std::int64_t file_size, std::int64_t offset,
                unsigned char *buffer, std::size_t count)
{
    std::memset(buffer, 0, count);
    std::int64_t end = offset + static_cast<std::int64_t>(count);
    std::int64_t first = std::max<std::int64_t>(offset, 0);
    std::int64_t last = std::min(end, file_size);
    if (first >= last || !seek_to(file, first))
        return;
    // A short read (the file shrank under us) leaves the rest zero as well.
    std::fread(buffer + (first - offset), 1, static_cast<std::size_t>(last - first), file);
}

output_file begin_output(const char *folder, std::uint64_t position, const char *extension)
{
    char final_name[64], partial_name[64];
    std::snprintf(final_name, sizeof final_name, "%s/%05" PRIu64 ".%s", folder, position, extension);
    std::snprintf(partial_name, sizeof partial_name, "%s/%05" PRIu64 ".unpacking.%s", folder,
                  position, extension);
    std::remove(partial_name);
    return {final_name, partial_name};
}

void end_output(const output_file &output, bool complete)
{
    std::error_code error;
    if (complete)
        std::filesystem::rename(output.partial_name, output.final_name, error);
    if (!complete || error)
        std::remove(output.partial_name.c_str());
}

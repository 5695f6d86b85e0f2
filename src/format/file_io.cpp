#include "format/file_io.h"

#include <algorithm>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

std::FILE *open_file(const std::filesystem::path &path, const char *mode)
{
#ifdef _WIN32
    // The narrow calls would take the name through the ANSI code page, which cannot spell
    // every name; the path holds it in UTF-16, as Windows does.
    std::wstring wide_mode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool seek_to(std::FILE *file, std::int64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::int64_t position_of(std::FILE *file)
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
    bool at_end = _fseeki64(file, 0, SEEK_END) == 0;
#else
    bool at_end = fseeko(file, 0, SEEK_END) == 0;
#endif
    std::int64_t size = at_end ? position_of(file) : -1;
    return seek_to(file, 0) ? size : -1;
}

bool flush_to_disk(std::FILE *file)
{
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

bool read_range(std::FILE *file, std::int64_t file_size, std::int64_t offset,
                unsigned char *buffer, std::size_t count, bool *came_up_short)
{
    std::int64_t end = offset + static_cast<std::int64_t>(count);
    std::int64_t first = std::min(std::max<std::int64_t>(offset, 0), end);
    std::int64_t last = std::min(std::max(file_size, first), end);
    std::size_t got = 0;
    if (first < last) {
        // Images usually lie in index order; a seek to where the stream stands costs a call.
        if (position_of(file) != first && !seek_to(file, first))
            return false;
        got = std::fread(buffer + (first - offset), 1, static_cast<std::size_t>(last - first), file);
        if (std::ferror(file))
            return false;
    }
    if (came_up_short)
        *came_up_short = got < static_cast<std::size_t>(last - first);
    // Zero what lies before the file, and what lies past its end or was not there to read
    // (the file shrank under us).
    std::memset(buffer, 0, static_cast<std::size_t>(first - offset));
    std::memset(buffer + (first - offset) + got, 0, count - static_cast<std::size_t>(first - offset) - got);
    return true;
}

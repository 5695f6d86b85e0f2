#include "format/file_io.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h> // renameat2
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

std::filesystem::file_type type_of(const std::filesystem::path &path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type();
}

#ifdef _WIN32

namespace {

// A read-only file can be neither replaced nor removed on Windows; the program that
// replaces or removes it clears the mark first.
void clear_read_only(const std::filesystem::path &path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
}

std::error_code last_error()
{
    return std::error_code(int(GetLastError()), std::system_category());
}

} // namespace

std::error_code rename_file(const std::filesystem::path &from, const std::filesystem::path &to)
{
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(from.c_str(), to.c_str(), flags))
        return {};
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return last_error();
    clear_read_only(to);
    return MoveFileExW(from.c_str(), to.c_str(), flags) ? std::error_code() : last_error();
}

std::error_code rename_to_free_name(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return {};
    DWORD reason = GetLastError();
    if (reason == ERROR_ALREADY_EXISTS || reason == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return std::error_code(int(reason), std::system_category());
}

std::error_code remove_file(const std::filesystem::path &path)
{
    clear_read_only(path);
    return DeleteFileW(path.c_str()) ? std::error_code() : last_error();
}

bool sync_folder(const std::filesystem::path &)
{
    return true;
}

#else

std::error_code rename_file(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return std::error_code(errno, std::generic_category());
}

std::error_code rename_to_free_name(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return std::error_code(errno, std::generic_category());
    // A file system that cannot tell (network, FUSE): a hard link, which takes a name only
    // where it is free, then the old name goes, once the link is on the disk: a power cut
    // could keep the removal and lose the link, and the file with it. Where the folder
    // cannot be written through, the rename is made all the same, as elsewhere, and a
    // caller that needs it to last finds that out by its own sync.
    if (::link(from.c_str(), to.c_str()) == 0) {
        sync_folder(to.parent_path());
        return remove_file(from);
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return std::error_code(errno, std::generic_category());
    // Nor links (FAT, or a folder): the name is looked at first.
    if (type_of(to) != std::filesystem::file_type::not_found)
        return std::make_error_code(std::errc::file_exists);
    return rename_file(from, to);
}

std::error_code remove_file(const std::filesystem::path &path)
{
    if (::unlink(path.c_str()) == 0)
        return {};
    return std::error_code(errno, std::generic_category());
}

bool sync_folder(const std::filesystem::path &folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

#endif

bool read_range(std::FILE *file, std::int64_t file_size, std::int64_t offset,
                unsigned char *buffer, std::size_t count, bool *came_up_short)
{
    // An empty range may come with no buffer at all (an empty vector's data()).
    if (count == 0) {
        if (came_up_short)
            *came_up_short = false;
        return true;
    }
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

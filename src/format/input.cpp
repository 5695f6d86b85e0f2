#include "format/input.h"
#include "format/file_io.h"
#include "format/failure.h"

#include <cerrno>
#include <cstring>

input_file::input_file(const std::filesystem::path &path) : file_(open_file(path, "rb")), name_(display_name(path))
{
    if (!file_)
        fail_to_read();
    size_ = measure_file(file_);
    if (size_ < 0) {
        int error = errno;
        std::fclose(file_);
        errno = error;
        fail_to_read();
    }
}

input_file::~input_file()
{
    if (file_)
        std::fclose(file_);
}

void input_file::fail_to_read() const
{
    // A read that came up short with no error reported: the file changed while it was read.
    fail("cannot read " + name_ + ": " + (errno ? std::strerror(errno) : "it changed while it was read"));
}

// The bytes past the end of the file read as zero, as unpacking reads them; bytes the
// file had when it was measured and has no longer are a failed read.
void input_file::read_range(std::int64_t offset, unsigned char *bytes, std::size_t count)
{
    errno = 0;
    bool came_up_short = false;
    if (!::read_range(file_, size_, offset, bytes, count, &came_up_short) || came_up_short)
        fail_to_read();
}

std::size_t input_file::read_some(unsigned char *bytes, std::size_t count)
{
    errno = 0;
    std::size_t got = std::fread(bytes, 1, count, file_);
    if (std::ferror(file_))
        fail_to_read();
    return got;
}

void input_file::read_exactly(unsigned char *bytes, std::size_t count)
{
    errno = 0;
    if (read_some(bytes, count) != count)
        fail_to_read();
}

std::int64_t input_file::position()
{
    errno = 0;
    std::int64_t at = position_of(file_);
    if (at < 0)
        fail_to_read();
    return at;
}

void input_file::seek(std::int64_t offset)
{
    errno = 0;
    if (!seek_to(file_, offset))
        fail_to_read();
}

// A file pack_assets reads: one of the game's archive files, or a picture. A failure to
// open, measure or read it is a failure that names it; nothing that cannot be read is
// taken for zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

class input_file {
public:
    // Opens the file for reading and measures it.
    explicit input_file(const std::filesystem::path &path);
    ~input_file();
    input_file(const input_file &) = delete;
    input_file &operator=(const input_file &) = delete;

    const std::string &name() const { return name_; }
    std::int64_t size() const { return size_; }

    // The count bytes from offset, those outside the file as zeros, as the archives'
    // readers take them.
    void read_range(std::int64_t offset, unsigned char *bytes, std::size_t count);
    // The next bytes from where the last read ended, at most count; 0 at the end.
    std::size_t read_some(unsigned char *bytes, std::size_t count);
    // Exactly count bytes from where the last read ended.
    void read_exactly(unsigned char *bytes, std::size_t count);
    // Where the next read starts, and a move there.
    std::int64_t position();
    void seek(std::int64_t offset);

private:
    [[noreturn]] void fail_to_read() const;
    std::FILE *file_;
    std::string name_;
    std::int64_t size_;
};

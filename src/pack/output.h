// Writing the four archive files of pack_assets: each under its partial name in the
// output folder while it is made, then all four renamed onto their names together, each
// file they replace kept first as NAME.bak. Until then nothing the folder held has
// changed, and a failure removes what was written and the folders this run made.
#pragma once

#include "pack/input.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// One file being written, by appending, and where a layout needs it, by writing over or
// reading back bytes already written. Every failure names the file.
class output_stream {
public:
    output_stream(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
    void write(const unsigned char *bytes, std::size_t count);
    void write_zeros(std::int64_t count);
    // Copies bytes start to start + count of a file, those outside it as zeros, as the
    // archives' readers read them.
    void copy_from(input_file &source, std::int64_t start, std::int64_t count);
    void write_at(std::int64_t offset, const unsigned char *bytes, std::size_t count);
    void read_at(std::int64_t offset, unsigned char *bytes, std::size_t count);
    std::int64_t size() const { return size_; }

private:
    void go_to(std::int64_t offset);
    std::FILE *file_;
    std::string name_;
    std::int64_t size_ = 0;
    bool at_end_ = true;
};

// What was packed into one archive: its entries (records or slots that are not holes),
// and of those, on the game's archive, how many were kept as they were, changed or added.
// Of a PNG library's entries, how many are empty and how many not PNG files.
struct entry_counts {
    std::size_t entries = 0, kept = 0, changed = 0, added = 0;
    std::size_t empty = 0, not_png = 0;
};

enum archive_file { gx00_idx, gx00_dat, pnglib_idx, pnglib_dat };
extern const char *const archive_file_names[4];

class archive_output {
public:
    // Refuses a folder where the game's own archives are (the working directory, or one
    // that holds bmp/ or png/), makes the folder when it is missing and opens the four
    // partial files.
    explicit archive_output(const std::filesystem::path &folder);
    ~archive_output();
    archive_output(const archive_output &) = delete;
    archive_output &operator=(const archive_output &) = delete;

    output_stream &stream(archive_file which) { return streams_[which]; }
    // Closes the four files, keeps what they replace as NAME.bak (unless there is one
    // already) and renames them onto their names, all four or none: a failure leaves the
    // folder as it was. Returns the names of the backups kept.
    std::vector<std::string> commit();

private:
    void open_partial(const char *name);
    void close_files();
    std::string nothing_changed() const;
    // Closes and removes the partial files, and the folders this run made.
    void discard();
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> made_folders_; // deepest first
    bool committed_ = false;
    std::vector<std::filesystem::path> partial_names_, final_names_;
    std::vector<std::FILE *> files_;
    std::vector<output_stream> streams_;
};

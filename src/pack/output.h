// Writing the four archive files of pack_assets: each under its partial name in the
// output folder while it is made, then all four renamed onto their names together, each
// file they replace kept first as NAME.bak. Until then nothing the folder held has
// changed, and a failure removes what was written and the folders this run made.
#pragma once

#include "format/archive_format.h"
#include "format/folder_lock.h"
#include "format/report.h"
#include "format/input.h"
#include "format/replace.h"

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
// and of those, on the game's archive, how many were kept as they were, changed or added,
// with the numbers of the first few changed and added. Of a PNG library's entries, how
// many are empty and how many not PNG files.
struct entry_counts {
    static constexpr std::size_t numbers_kept = 10;
    std::size_t entries = 0, kept = 0, changed = 0, added = 0;
    std::size_t empty = 0, not_png = 0;
    std::size_t from_mods = 0; // of the changed and added, the pictures a mod gave (a file shown by another name)
    // Pictures of another size than the game's entry of their number, which many games draw
    // at a fixed size: how many, and the first few as the summary names them.
    std::size_t other_size = 0;
    std::vector<std::string> first_other_size;
    std::vector<std::uint64_t> first_changed, first_added;

    void count_changed(std::uint64_t number) { count(number, changed, first_changed); }
    void count_added(std::uint64_t number) { count(number, added, first_added); }

private:
    static void count(std::uint64_t number, std::size_t &total, std::vector<std::uint64_t> &first)
    {
        ++total;
        if (first.size() < numbers_kept)
            first.push_back(number);
    }
};

// What packing tells whoever runs it: its warnings, and how many of the pictures it has
// packed so far.
struct packing_report {
    reporter &report;
    std::uint64_t total = 0, done = 0;
    void packed_one() { report.progress("Packing pictures", ++done, total); }
};

// What was packed into the two archives, and whether each kept the game's layout.
struct packed_archives {
    entry_counts images, pngs;
    bool images_on_template = false, pngs_on_template = false;
};

enum archive_file { gx00_idx, gx00_dat, pnglib_idx, pnglib_dat }; // as in archive_file_names

class archive_output {
public:
    // Into a folder of its own: refuses one where the game's own archives are (the working
    // directory, or one that holds bmp/ or png/), makes the folder when it is missing and
    // opens the four partial files. The folder is locked for the run (see lock_folder).
    explicit archive_output(const std::filesystem::path &folder);
    // The four partial files alone, in the working directory, which the caller holds
    // locked; they are handed over to what puts them in place.
    struct in_working_folder {};
    explicit archive_output(in_working_folder);
    ~archive_output();
    archive_output(const archive_output &) = delete;
    archive_output &operator=(const archive_output &) = delete;

    output_stream &stream(archive_file which) { return streams_[which]; }
    // Writes the four files through to the disk and closes them; once is enough.
    void close_files();
    const std::vector<std::filesystem::path> &partial_names() const { return partial_names_; }
    // Into a folder of its own: closes the four files, keeps what they replace as
    // NAME.bak (unless there is one already) and renames them onto their names, all four
    // or none: a failure leaves the folder as it was. Returns the names of the backups
    // kept.
    std::vector<std::string> commit(reporter &report);
    // The partial files are the caller's now, closed: nothing here removes them.
    void hand_over() { committed_ = true; }

private:
    void open_partials();
    void open_partial(const char *name);
    std::string nothing_changed() const;
    // Closes and removes the partial files, and the folders this run made.
    void discard();
    std::vector<replacement> replacements() const;
    std::filesystem::path folder_;
    bool in_working_folder_ = false;
    folder_lock lock_;
    std::vector<std::filesystem::path> made_folders_; // deepest first
    bool committed_ = false;
    std::vector<std::filesystem::path> partial_names_, final_names_;
    std::vector<std::FILE *> files_;
    std::vector<output_stream> streams_;
};

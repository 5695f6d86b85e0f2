// Test helpers: scratch directories, archive bytes, and runs of the built program.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// A fresh directory under the system's temporary folder, removed with everything in it.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    const fs::path &path() const { return path_; }
    fs::path operator/(const std::string &name) const { return path_ / name; }

private:
    fs::path path_;
};

void write_file(const fs::path &path, const bytes &content);
bytes read_file(const fs::path &path);
// Names of the regular files directly in a folder, sorted.
std::vector<std::string> file_names(const fs::path &folder);

// Little-endian signed 32-bit integers, back to back, as the index files hold them.
bytes le32s(std::initializer_list<std::int64_t> values);
bytes le16s(std::initializer_list<std::uint16_t> values);
// The little-endian signed 32-bit integer at a byte offset.
std::int32_t le32_of(const bytes &data, std::size_t at);
bytes operator+(bytes a, const bytes &b);

// 8-bit component from an n-bit one of a pixel word, as the image archive's format
// describes it: shifted to the top, low bits all set when the component is odd.
int widen(int value, int bits);

// A 5-6-5 pixel word from its components.
std::uint16_t word_of(int red5, int green6, int blue5);

// The n-bit value whose widening is nearest, the lower one on a tie, found by trying all.
int nearest_by_search(int value, int bits);

// An uncompressed BMP file of 24 or 32 bits a pixel, written from the format: a 14-byte
// file header, a 40-byte information header, rows bottom-up as blue, green, red (and a
// spare byte at 32 bits), each row padded with zeros to a multiple of 4 bytes. Pixels
// are given top row first.
struct rgb {
    int red, green, blue;
};
bytes bmp_file(int width, int height, int bits, const std::vector<rgb> &pixels);

// The BMP file that unpacking an image of these 5-6-5 words gives: 24 bits, each word's
// components widened.
bytes bmp_of_words(int width, int height, const std::vector<std::uint16_t> &words);

struct run_result {
    int exit_status; // -1 when the program did not exit normally
    std::string output, errors; // standard output and standard error
};

// Runs a program in dir with DISPLAY unset, standard input from /dev/null and more
// environment settings ("NAME=VALUE"); as nobody when unprivileged and the tests run as
// root (which passes over file permissions).
run_result run_program(const std::string &program, const fs::path &dir, const std::vector<std::string> &args = {},
                       const std::vector<std::string> &settings = {}, bool unprivileged = false);

// The same in two steps, so that a test can do more while the program runs: started, and
// waited for. Its output is read once it is waited for. With errors_on_terminal its
// standard error is a terminal of its own (a pseudo-terminal), as in a console.
struct started_program {
    int pid, output, errors;
};
started_program start_program(const std::string &program, const fs::path &dir, const std::vector<std::string> &args = {},
                              const std::vector<std::string> &settings = {}, bool unprivileged = false,
                              bool errors_on_terminal = false);
run_result finish_program(const started_program &started);

#ifdef FAIL_CALLS_PATH
// A run of pack_assets held just before one of its file calls ("any:12", the twelfth of
// any kind; "rename:3") until it is released, so that a test can act at exactly that point.
struct held_run {
    scratch_dir signals;
    started_program program;

    held_run(const fs::path &game, const std::vector<std::string> &args, const std::string &call,
             std::vector<std::string> settings = {})
        : program(start_program(PACK_ASSETS_PATH, game, args, with_hold(settings, call)))
    {
    }
    std::vector<std::string> with_hold(std::vector<std::string> settings, const std::string &call)
    {
        settings.insert(settings.end(), {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_CALL=" + call,
                                         "FAIL_PAUSE=" + signals.path().string()});
        return settings;
    }
    // Whether it got there (within 30 s).
    bool held() const
    {
        for (int waited = 0; waited < 30000 && !fs::exists(signals / "paused"); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fs::exists(signals / "paused");
    }
    run_result release()
    {
        write_file(signals / "go", {});
        return finish_program(program);
    }
};
#endif

// Runs build/unpack_assets in dir with DISPLAY unset, returning its standard output.
run_result run_unpacker(const fs::path &dir, const std::vector<std::string> &args = {});

// The same with more environment settings, each "NAME=VALUE".
run_result run_unpacker_with(const fs::path &dir, const std::vector<std::string> &settings);

// Runs build/pack_assets in dir.
run_result run_packer(const fs::path &dir, const std::vector<std::string> &args = {});

// The same as a user without privileges: as nobody when the tests run as root (which
// passes over file permissions), else as the tests' own user. The folder and the files
// the program must reach need permissions for others.
run_result run_unpacker_unprivileged(const fs::path &dir);
run_result run_packer_unprivileged(const fs::path &dir, const std::vector<std::string> &args = {});

// Runs build/pack_assets in dir with more environment settings, each "NAME=VALUE".
run_result run_packer_with(const fs::path &dir, const std::vector<std::string> &settings);

// A small tmpfs mounted over a folder for the length of a test; needs root. Its size is
// in bytes, rounded up to whole pages; it may also hold only so many files and folders,
// its own top folder counted.
class small_disk {
public:
    explicit small_disk(const fs::path &where, std::uint64_t size = 64 * 1024, std::uint64_t inodes = 0);
    ~small_disk();
    small_disk(const small_disk &) = delete;
    small_disk &operator=(const small_disk &) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

// The scratch folders made while it lives on a tmpfs of their own, where a sync costs
// nothing: for a test that runs the programs thousands of times and judges what reaches
// the disk otherwise. Made before every other scratch folder of the test, it goes last.
// Where no tmpfs can be mounted (not root) the folders stay where they were.
class scratch_in_memory {
public:
    explicit scratch_in_memory(std::uint64_t size = std::uint64_t(1) << 30);
    ~scratch_in_memory();
    scratch_in_memory(const scratch_in_memory &) = delete;
    scratch_in_memory &operator=(const scratch_in_memory &) = delete;

private:
    scratch_dir where_;
    small_disk disk_;
    std::optional<std::string> tmpdir_;
};

// Every file and folder below a folder, by its path relative to the folder, with the
// bytes of each file (nothing for a folder).
using tree = std::map<std::string, std::optional<bytes>>;
tree snapshot(const fs::path &folder);

// The paths of a tree that hold a partial name, as a run leaves them when it fails.
std::vector<std::string> partial_names(const tree &files);

// The counts of file calls by kind ("read", "write", ...) that the preloaded fail_calls
// shim writes at the end of a run into the file FAIL_COUNTS names.
std::map<std::string, long> call_counts(const fs::path &file);

// The number of files a program run with the shim and FAIL_UNCLOSED=file left open.
long unclosed_files(const fs::path &file);

// Every file below a folder, as paths relative to it, sorted.
std::vector<std::string> all_files(const fs::path &folder);

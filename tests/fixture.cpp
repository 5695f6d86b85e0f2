#include "fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

scratch_dir::scratch_dir()
{
    std::string pattern = (fs::temp_directory_path() / "unpack-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so pattern holds the real path only after this
    // call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    // A test may have taken the owner's rights from the folder, and remove_all could then not list
    // or empty it. Errors are dropped, since a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void write_file(const fs::path &path, const bytes &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(content.data()), std::streamsize(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

bytes read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> file_names(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument a folder that cannot be opened gives an empty list; all_files throws
    // instead.
    for (const auto &entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

small_disk::small_disk(const fs::path &where, std::uint64_t size, std::uint64_t inodes) : where_(where)
{
    std::string options = "size=" + std::to_string(size);
    if (inodes > 0)
        options += ",nr_inodes=" + std::to_string(inodes);
    // Mounting needs root. Otherwise mounted_ is false and the destructor unmounts nothing.
    mounted_ = getuid() == 0 && mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

small_disk::~small_disk()
{
    if (mounted_)
        umount(where_.c_str());
}

scratch_in_memory::scratch_in_memory(std::uint64_t size) : disk_(where_.path(), size)
{
    if (const char *tmpdir = std::getenv("TMPDIR"))
        tmpdir_ = tmpdir;
    if (disk_.mounted())
        setenv("TMPDIR", where_.path().c_str(), 1);
}

scratch_in_memory::~scratch_in_memory()
{
    if (tmpdir_)
        setenv("TMPDIR", tmpdir_->c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// Keeps the low 32 bits of each value, lowest byte first: 54 gives 36 00 00 00 and -1 gives FF FF
// FF FF. The 64-bit parameter lets offsets beyond the signed 32-bit range be written too.
bytes le32s(std::initializer_list<std::int64_t> values)
{
    bytes out;
    for (std::int64_t value : values)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<unsigned char>(std::uint64_t(value) >> shift));
    return out;
}

bytes le16s(std::initializer_list<std::uint16_t> values)
{
    bytes out;
    for (std::uint16_t value : values) {
        out.push_back(static_cast<unsigned char>(value));
        out.push_back(static_cast<unsigned char>(value >> 8));
    }
    return out;
}

std::int32_t le32_of(const bytes &data, std::size_t at)
{
    // Assembled unsigned, so a top byte of 80 or more does not overflow a signed shift; FF FF FF
    // FF gives -1. at() throws if fewer than four bytes are left.
    return std::int32_t(std::uint32_t(data.at(at)) | std::uint32_t(data.at(at + 1)) << 8 |
                        std::uint32_t(data.at(at + 2)) << 16 | std::uint32_t(data.at(at + 3)) << 24);
}

bytes operator+(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> all_files(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

tree snapshot(const fs::path &folder)
{
    tree files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        // A folder is entered without content, so it differs from an empty file and an empty
        // folder still shows in a comparison.
        files[name] = entry.is_regular_file() ? std::optional<bytes>(read_file(entry.path())) : std::nullopt;
    }
    return files;
}

std::vector<std::string> partial_names(const tree &files)
{
    std::vector<std::string> names;
    for (const auto &[name, content] : files)
        if (name.find(".partial.") != std::string::npos)
            names.push_back(name);
    return names;
}

std::map<std::string, long> call_counts(const fs::path &file)
{
    std::map<std::string, long> counts;
    std::ifstream in(file);
    std::string kind;
    long count;
    while (in >> kind >> count)
        counts[kind] = count;
    return counts;
}

long unclosed_files(const fs::path &file)
{
    // Stays -1 when the file is not there, which keeps "nothing was written" apart from a count of
    // 0.
    long count = -1;
    std::ifstream(file) >> count;
    return count;
}

int widen(int value, int bits)
{
    int low_bits = 8 - bits;
    // The lowest bit fills the new low bits. With 5 bits, 1 gives 8 + 7 = 15, 2 gives 16 and 31
    // gives 255.
    return value << low_bits | ((value & 1) ? (1 << low_bits) - 1 : 0);
}

std::uint16_t word_of(int red5, int green6, int blue5)
{
    // Nothing is masked, so a part above 31, 63 or 31 would spill into its neighbour. 1, 2, 3
    // gives 2048 + 64 + 3 = 0x0843.
    return static_cast<std::uint16_t>(red5 << 11 | green6 << 5 | blue5);
}

int nearest_by_search(int value, int bits)
{
    int best = 0;
    // Trying every level makes the answer depend on widen alone, not on a rounding formula. With 5
    // bits, 7 gives level 0 (distance 7 against 8) and 8 gives level 1.
    for (int candidate = 1; candidate < (1 << bits); ++candidate)
        if (std::abs(widen(candidate, bits) - value) < std::abs(widen(best, bits) - value))
            best = candidate;
    return best;
}

bytes bmp_file(int width, int height, int bits, const std::vector<rgb> &pixels)
{
    // BMP rows are padded to a multiple of 4 bytes: two 24-bit pixels take 6 bytes, stored as 8.
    int row_size = (bits / 8 * width + 3) / 4 * 4;
    int data_size = row_size * height;
    bytes out = bytes{'B', 'M'} + le32s({54 + data_size, 0, 54}) + le32s({40, width, height}) +
                le16s({1, std::uint16_t(bits)}) + le32s({0, data_size, 2834, 2834, 0, 0});
    // A positive height means the bottom row comes first, while pixels holds the top row first.
    for (int y = height - 1; y >= 0; --y) {
        std::size_t row_start = out.size();
        for (int x = 0; x < width; ++x) {
            const rgb &p = pixels[std::size_t(y * width + x)];
            out.insert(out.end(), {std::uint8_t(p.blue), std::uint8_t(p.green), std::uint8_t(p.red)});
            if (bits == 32)
                out.push_back(0);
        }
        out.resize(row_start + std::size_t(row_size), 0);
    }
    return out;
}

bytes bmp_of_words(int width, int height, const std::vector<std::uint16_t> &words)
{
    std::vector<rgb> colours;
    for (std::uint16_t word : words)
        colours.push_back({widen(word >> 11, 5), widen((word >> 5) & 0x3f, 6), widen(word & 0x1f, 5)});
    return bmp_file(width, height, 24, colours);
}

namespace {

// Appends what a pipe holds now; false once it is closed at the other end.
bool read_available(int fd, std::string &text)
{
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    // The pipe does not block, so -1 usually means empty for now and counts as open; only 0 is the
    // end.
    return got != 0;
}

// Reads a program's standard output and error until it ends, then what the pipes still
// hold, and returns its wait status. A process it started may keep the pipes open long
// after: Wine starts its desktop's process with a program's first message box, and that
// process lives on for a while. Both pipes are read as they fill, so neither blocks it.
int read_until_exit(pid_t child, int out, int err, run_result &result)
{
    for (int fd : {out, err})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int status = 0;
    bool out_open = true, err_open = true, ended = false;
    while (!ended) {
        // poll skips a descriptor of -1. A closed pipe left in the set would make it return at
        // once each time, and the loop would spin.
        pollfd fds[2] = {{out_open ? out : -1, POLLIN, 0}, {err_open ? err : -1, POLLIN, 0}};
        poll(fds, 2, 20);
        // Checked before the reads: once the child has ended, all it wrote is in the pipes, so
        // this last pass gets it. Reading first could lose what it wrote in between.
        ended = waitpid(child, &status, WNOHANG) == child;
        out_open = out_open && read_available(out, result.output);
        err_open = err_open && read_available(err, result.errors);
    }
    close(out);
    close(err);
    return status;
}

// nobody cannot reach the build tree in every checkout, so it runs copies of the programs.
struct program_copies {
    // Must stay the first member, since the initialisers of the two paths use it.
    scratch_dir folder;
    fs::path unpacker = folder / "unpack_assets", packer = folder / "pack_assets";
    program_copies()
    {
        // mkdtemp lets only the owner in. Execute permission is enough for others to pass through
        // the folder and start the programs.
        const auto executable = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions(folder.path(), executable);
        fs::copy_file(UNPACK_ASSETS_PATH, unpacker);
        fs::copy_file(PACK_ASSETS_PATH, packer);
        fs::permissions(unpacker, executable);
        fs::permissions(packer, executable);
    }
};

const program_copies &unprivileged_programs()
{
    // Copied at the first use and shared by later runs; the folder goes when the test process
    // exits.
    static program_copies copies;
    return copies;
}

} // namespace

started_program start_program(const std::string &program, const fs::path &dir, const std::vector<std::string> &args,
                              const std::vector<std::string> &settings, bool unprivileged, bool errors_on_terminal)
{
    int pipe_ends[2], error_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("pipe failed");
    // A terminal's reading end is its master; the program writes into the other.
    if (errors_on_terminal ? openpty(&error_ends[0], &error_ends[1], nullptr, nullptr, nullptr) != 0
                           : pipe(error_ends) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(error_ends[1], STDERR_FILENO);
        for (int end : {pipe_ends[0], pipe_ends[1], error_ends[0], error_ends[1]})
            close(end);
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, STDIN_FILENO);
        unsetenv("DISPLAY");
        for (const std::string &setting : settings)
            putenv(const_cast<char *>(setting.c_str()));
        const uid_t nobody = 65534;
        if (unprivileged && getuid() == 0 && (setgroups(0, nullptr) != 0 ||
                                                 setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(125);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    close(error_ends[1]);
    return {child, pipe_ends[0], error_ends[0]};
}

// Call it once for each started program: it waits for the end, reaps the child and closes the
// pipes. exit_status stays -1 if a signal ended it.
run_result finish_program(const started_program &started)
{
    run_result result{-1, {}, {}};
    int status = read_until_exit(started.pid, started.output, started.errors, result);
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    // Said where a failure's message shows the errors, since the exit status cannot say it.
    if (WIFSIGNALED(status))
        result.errors += "[ended by signal " + std::to_string(WTERMSIG(status)) + "]\n";
    return result;
}

run_result run_program(const std::string &program, const fs::path &dir, const std::vector<std::string> &args,
                       const std::vector<std::string> &settings, bool unprivileged)
{
    return finish_program(start_program(program, dir, args, settings, unprivileged));
}

run_result run_unpacker(const fs::path &dir, const std::vector<std::string> &args)
{
    return run_program(UNPACK_ASSETS_PATH, dir, args);
}

run_result run_unpacker_with(const fs::path &dir, const std::vector<std::string> &settings)
{
    return run_program(UNPACK_ASSETS_PATH, dir, {}, settings);
}

run_result run_packer(const fs::path &dir, const std::vector<std::string> &args)
{
    return run_program(PACK_ASSETS_PATH, dir, args);
}

run_result run_unpacker_unprivileged(const fs::path &dir)
{
    return run_program(unprivileged_programs().unpacker, dir, {}, {}, true);
}

run_result run_packer_unprivileged(const fs::path &dir, const std::vector<std::string> &args)
{
    return run_program(unprivileged_programs().packer, dir, args, {}, true);
}

run_result run_packer_with(const fs::path &dir, const std::vector<std::string> &settings)
{
    return run_program(PACK_ASSETS_PATH, dir, {}, settings);
}

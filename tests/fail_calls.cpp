// Preloaded (LD_PRELOAD) into a program that a test runs: the file calls of one kind fail
// at the Nth call of the run, as a failing disk, a full one or a locked file makes them.
//   FAIL_CALL=KIND:N   the Nth call of KIND fails (counting from 1), every other works;
//                      KIND is open, read, seek, write, close, rename, sync (fsync), unlink
//                      (unlink, remove, rmdir), link or mkdir, or any: the Nth file call
//                      of whatever kind
//   FAIL_ONWARD=1      every call of KIND from the Nth on fails, as on a disk that was
//                      pulled out or went read-only half-way
//   FAIL_KILL=1        the process is killed (SIGKILL) just before the Nth call instead,
//                      as by a power cut or the task manager
//   FAIL_PAUSE=DIR     just before the Nth call the process makes the file DIR/paused and
//                      waits until DIR/go is there (60 s at most), then goes on: another
//                      run can be started at exactly that point
//   FAIL_COUNTS=PATH   at exit, "KIND COUNT" lines for each kind (and any) are written to PATH
//   FAIL_TRACE=PATH    each call is written to PATH as it is made: its kind and the paths
//                      it names ("rename FROM TO", "sync PATH", "open FOLDER/" for a folder
//                      opened as one), for checks of their order
//   FAIL_LINKS=1       every hard link is refused (EPERM), as on a FAT drive; not counted
//   FAIL_NO_NOREPLACE=1 a rename that may not replace (RENAME_NOREPLACE) is refused
//                      (EINVAL), as on a file system that cannot tell; not counted
//   FAIL_QUIETLY=1     the failing write seems to work but writes its first byte changed,
//                      as a disk that corrupts what it is given without a word
//   FAIL_SHORT=1       the failing read gives half the bytes asked for (rounded down) with
//                      no error, as when another program shortens the file being read
//   FAIL_STAT=PATH     every lstat of PATH, as the program names it, fails (EIO), as when
//                      the disk cannot read that name's entry; not counted
//   FAIL_UNCLOSED=PATH at exit, the number of files the program left open (other than
//                      standard input, output and error) is written to PATH: on Windows
//                      a file left open cannot be removed
//   FAIL_RECORD=DIR    each call that changes the disk (a file made, written or synced; a
//                      name made, renamed or removed) is written to DIR/record once it has
//                      worked, with the inodes it names, and each file the run makes is
//                      linked as DIR/INODE, so that its bytes outlive the run: what the disk
//                      would hold after a power cut at any call can then be rebuilt (see
//                      power_cut.h)
// Only calls on files count: not those on standard input, output and error. A failed call
// returns what the system's would, with errno EIO, and a failed read or write also marks
// its stream as in error, as glibc does, so that ferror tells.
// The plain and the 64-bit calls are both defined here, so neither may stand for the other.
#undef _FILE_OFFSET_BITS

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char *const kinds[] = {"open", "read", "seek", "write", "close", "rename", "sync", "unlink", "link", "mkdir", "any"};
enum kind { open_call, read_call, seek_call, write_call, close_call, rename_call, sync_call, unlink_call, link_call,
            mkdir_call, any_call, kind_count };

long counts[kind_count];
int failing_kind = -1;
long failing_at = 0;

__attribute__((constructor)) void read_settings()
{
    const char *setting = std::getenv("FAIL_CALL");
    if (!setting)
        return;
    for (int k = 0; k < kind_count; ++k) {
        std::size_t length = std::strlen(kinds[k]);
        if (std::strncmp(setting, kinds[k], length) == 0 && setting[length] == ':') {
            failing_kind = k;
            failing_at = std::strtol(setting + length + 1, nullptr, 10);
        }
    }
}

__attribute__((destructor)) void write_counts()
{
    const char *path = std::getenv("FAIL_COUNTS");
    if (!path)
        return;
    int fd = int(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    for (int k = 0; fd >= 0 && k < kind_count; ++k)
        dprintf(fd, "%s %ld\n", kinds[k], counts[k]);
    if (fd >= 0)
        syscall(SYS_close, fd);
}

// The files open in the process, other than standard input, output and error.
long open_files()
{
    long count = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds)) {
            int fd = std::atoi(entry->d_name);
            count += entry->d_name[0] != '.' && fd > 2 && fd != dirfd(fds);
        }
        closedir(fds);
    }
    return count;
}

// Those it was started with (a parent may leave some open) are not the program's.
const long open_at_start = open_files();

__attribute__((destructor)) void write_unclosed()
{
    const char *path = std::getenv("FAIL_UNCLOSED");
    if (!path)
        return;
    long unclosed = open_files() - open_at_start;
    int fd = int(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (fd >= 0) {
        dprintf(fd, "%ld\n", unclosed);
        syscall(SYS_close, fd);
    }
}

// Writes a line to the trace, through the system call itself, which is never counted.
void trace(const char *what, const std::string &first, const std::string &second = {})
{
    static const char *path = std::getenv("FAIL_TRACE");
    if (!path)
        return;
    static int fd = int(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    std::string line = std::string(what) + " " + first + (second.empty() ? "" : " " + second) + "\n";
    if (fd >= 0)
        syscall(SYS_write, fd, line.data(), line.size());
}

// The path a file descriptor names, for the trace.
std::string path_of(int fd)
{
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, std::size_t(length)) : "?";
}

bool exists(const std::string &path)
{
    struct stat info;
    return syscall(SYS_newfstatat, AT_FDCWD, path.c_str(), &info, 0) == 0;
}

// The record of FAIL_RECORD, a line a call, its fields separated by tabs:
//   create FOLDER NAME INODE    a file made at a name (FOLDER is the inode of its folder)
//   mkdir FOLDER NAME INODE
//   rename FOLDER NAME TO_FOLDER TO_NAME INODE
//   link FOLDER NAME TO_FOLDER TO_NAME INODE
//   unlink FOLDER NAME INODE    (rmdir for a folder)
//   write INODE                 the first change of a file's bytes since it was made or synced
//   sync INODE                  a file or folder written through to the disk
const char *record_folder()
{
    static const char *folder = std::getenv("FAIL_RECORD");
    return folder;
}

void record(const std::string &line)
{
    static int fd = -1;
    if (fd < 0) {
        std::string path = std::string(record_folder()) + "/record";
        fd = int(syscall(SYS_openat, AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    }
    std::string text = line + "\n";
    if (fd >= 0)
        syscall(SYS_write, fd, text.data(), text.size());
}

// The inode at a path (a link not followed), or 0 where there is nothing.
unsigned long long inode_at(const char *path, bool *folder = nullptr)
{
    struct stat info;
    if (syscall(SYS_newfstatat, AT_FDCWD, path, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (folder)
        *folder = S_ISDIR(info.st_mode);
    return info.st_ino;
}

unsigned long long inode_of(int fd, bool *regular = nullptr)
{
    struct stat info;
    if (syscall(SYS_fstat, fd, &info) != 0)
        return 0;
    if (regular)
        *regular = S_ISREG(info.st_mode);
    return info.st_ino;
}

// "FOLDER\tNAME" of a path: the inode of the folder it is in, and its last name.
std::string entry_of(const char *path)
{
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    std::size_t slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    struct stat info;
    unsigned long long inode = syscall(SYS_newfstatat, AT_FDCWD, folder.c_str(), &info, 0) == 0 ? info.st_ino : 0;
    return std::to_string(inode) + "\t" + name.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The files written since they were made or last synced.
bool *dirty_since_sync(unsigned long long inode)
{
    static unsigned long long inodes[4096];
    static bool dirty[4096];
    static int count = 0;
    for (int i = 0; i < count; ++i)
        if (inodes[i] == inode)
            return &dirty[i];
    if (count == 4096)
        return nullptr;
    inodes[count] = inode;
    return &dirty[count++];
}

void record_write(int fd)
{
    bool regular = false;
    unsigned long long inode = record_folder() && fd > 2 ? inode_of(fd, &regular) : 0;
    bool *dirty = inode && regular ? dirty_since_sync(inode) : nullptr;
    if (!dirty || *dirty)
        return;
    *dirty = true;
    record("write\t" + std::to_string(inode));
}

// After an open that worked: a file it made is recorded, and linked into the record's
// folder; one it emptied is written.
void record_open(const char *path, int fd, bool was_there, bool emptied)
{
    if (!record_folder() || fd < 0)
        return;
    unsigned long long inode = inode_of(fd);
    if (!was_there) {
        record("create\t" + entry_of(path) + "\t" + std::to_string(inode));
        std::string kept = std::string(record_folder()) + "/" + std::to_string(inode);
        syscall(SYS_linkat, AT_FDCWD, path, AT_FDCWD, kept.c_str(), 0);
        *dirty_since_sync(inode) = true;
    } else if (emptied) {
        record_write(fd);
    }
}

// Holds the process before the chosen call until the test lets it go on.
void pause_here(const char *folder)
{
    std::string paused = std::string(folder) + "/paused", go = std::string(folder) + "/go";
    int fd = int(syscall(SYS_openat, AT_FDCWD, paused.c_str(), O_WRONLY | O_CREAT, 0644));
    if (fd >= 0)
        syscall(SYS_close, fd);
    const timespec millisecond = {0, 1000000};
    for (int waited = 0; waited < 60000 && !exists(go); ++waited)
        nanosleep(&millisecond, nullptr);
}

// Counts a call on a file; true when it is the one to fail, with errno set. A kill or a
// pause happens here, before the call.
bool fails(kind which, int fd)
{
    if (fd >= 0 && fd <= 2)
        return false;
    static const bool onward = std::getenv("FAIL_ONWARD") != nullptr;
    static const bool kill_instead = std::getenv("FAIL_KILL") != nullptr;
    static const char *pause_folder = std::getenv("FAIL_PAUSE");
    ++counts[which];
    long count = ++counts[any_call];
    if (failing_kind != any_call)
        count = which == failing_kind ? counts[which] : -1;
    if (onward ? count < failing_at : count != failing_at)
        return false;
    if (kill_instead)
        kill(getpid(), SIGKILL);
    if (pause_folder) {
        pause_here(pause_folder);
        return false;
    }
    errno = EIO;
    return true;
}

// The bytes of a write that fails quietly: the first one changed.
bool quietly()
{
    static const bool quiet = std::getenv("FAIL_QUIETLY") != nullptr;
    return quiet;
}

bool short_reads()
{
    static const bool reads_short = std::getenv("FAIL_SHORT") != nullptr;
    return reads_short;
}

template <typename writer> auto write_changed(const void *buffer, std::size_t size, const writer &write_bytes)
{
    unsigned char *changed = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    std::memcpy(changed, buffer, size);
    changed[0] ^= 0xFF;
    auto written = write_bytes(changed);
    std::free(changed);
    return written;
}

int stream_fd(std::FILE *stream)
{
    return stream ? fileno(stream) : -1;
}

// glibc's mark of a stream in error, which ferror reads.
void mark_error(std::FILE *stream)
{
    stream->_flags |= 0x20; // _IO_ERR_SEEN
}

template <typename function> function real(const char *name)
{
    return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

// The mode argument of open, there only when a file may be created.
mode_t mode_of(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

// The status of a path, unless it is the one whose status cannot be had.
template <typename status> int status_of(const char *name, const char *path, status *info)
{
    static auto next = real<int (*)(const char *, status *)>(name);
    static const char *unreadable = std::getenv("FAIL_STAT");
    if (unreadable && std::strcmp(path, unreadable) == 0) {
        errno = EIO;
        return -1;
    }
    return next(path, info);
}

} // namespace

extern "C" {

std::FILE *fopen64(const char *path, const char *mode)
{
    static auto next = real<std::FILE *(*)(const char *, const char *)>("fopen64");
    trace("open", path);
    if (fails(open_call, -1))
        return nullptr;
    bool makes = std::strpbrk(mode, "wa") != nullptr, was_there = inode_at(path) != 0;
    std::FILE *file = next(path, mode);
    if (makes && file)
        record_open(path, fileno(file), was_there, std::strchr(mode, 'w') != nullptr);
    return file;
}

std::FILE *fopen(const char *path, const char *mode)
{
    static auto next = real<std::FILE *(*)(const char *, const char *)>("fopen");
    trace("open", path);
    if (fails(open_call, -1))
        return nullptr;
    bool makes = std::strpbrk(mode, "wa") != nullptr, was_there = inode_at(path) != 0;
    std::FILE *file = next(path, mode);
    if (makes && file)
        record_open(path, fileno(file), was_there, std::strchr(mode, 'w') != nullptr);
    return file;
}

int open64(const char *path, int flags, ...)
{
    static auto next = real<int (*)(const char *, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    trace("open", path + std::string(flags & O_DIRECTORY ? "/" : ""));
    if (fails(open_call, -1))
        return -1;
    bool was_there = inode_at(path) != 0;
    int fd = next(path, flags, mode);
    if (flags & O_CREAT)
        record_open(path, fd, was_there, (flags & O_TRUNC) != 0);
    return fd;
}

int open(const char *path, int flags, ...)
{
    static auto next = real<int (*)(const char *, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    trace("open", path + std::string(flags & O_DIRECTORY ? "/" : ""));
    if (fails(open_call, -1))
        return -1;
    bool was_there = inode_at(path) != 0;
    int fd = next(path, flags, mode);
    if (flags & O_CREAT)
        record_open(path, fd, was_there, (flags & O_TRUNC) != 0);
    return fd;
}

std::size_t fread(void *buffer, std::size_t size, std::size_t count, std::FILE *stream)
{
    static auto next = real<std::size_t (*)(void *, std::size_t, std::size_t, std::FILE *)>("fread");
    int before = errno;
    if (fails(read_call, stream_fd(stream))) {
        if (short_reads()) {
            errno = before;
            return next(buffer, size, count / 2, stream);
        }
        mark_error(stream);
        return 0;
    }
    return next(buffer, size, count, stream);
}

std::size_t fwrite(const void *buffer, std::size_t size, std::size_t count, std::FILE *stream)
{
    static auto next = real<std::size_t (*)(const void *, std::size_t, std::size_t, std::FILE *)>("fwrite");
    if (fails(write_call, stream_fd(stream))) {
        if (quietly() && size * count > 0)
            return write_changed(buffer, size * count, [&](const void *bytes) { return next(bytes, size, count, stream); });
        mark_error(stream);
        return 0;
    }
    record_write(stream_fd(stream));
    return next(buffer, size, count, stream);
}

int fseeko64(std::FILE *stream, off64_t offset, int whence)
{
    static auto next = real<int (*)(std::FILE *, off64_t, int)>("fseeko64");
    return fails(seek_call, stream_fd(stream)) ? -1 : next(stream, offset, whence);
}

off64_t ftello64(std::FILE *stream)
{
    static auto next = real<off64_t (*)(std::FILE *)>("ftello64");
    return fails(seek_call, stream_fd(stream)) ? -1 : next(stream);
}

int fflush(std::FILE *stream)
{
    static auto next = real<int (*)(std::FILE *)>("fflush");
    return fails(write_call, stream_fd(stream)) && !quietly() ? EOF : next(stream);
}

int fclose(std::FILE *stream)
{
    static auto next = real<int (*)(std::FILE *)>("fclose");
    bool failing = fails(close_call, stream_fd(stream));
    int closed = next(stream);
    if (failing) {
        errno = EIO;
        return EOF;
    }
    return closed;
}

int close(int fd)
{
    static auto next = real<int (*)(int)>("close");
    bool failing = fails(close_call, fd);
    int closed = next(fd);
    if (failing) {
        errno = EIO;
        return -1;
    }
    return closed;
}

ssize_t read(int fd, void *buffer, std::size_t count)
{
    static auto next = real<ssize_t (*)(int, void *, std::size_t)>("read");
    int before = errno;
    if (fails(read_call, fd)) {
        if (!short_reads())
            return -1;
        errno = before;
        return next(fd, buffer, count / 2);
    }
    return next(fd, buffer, count);
}

ssize_t write(int fd, const void *buffer, std::size_t count)
{
    static auto next = real<ssize_t (*)(int, const void *, std::size_t)>("write");
    if (fails(write_call, fd)) {
        if (quietly() && count > 0)
            return write_changed(buffer, count, [&](const void *bytes) { return next(fd, bytes, count); });
        return -1;
    }
    record_write(fd);
    return next(fd, buffer, count);
}

// A rename, link or removal that worked, recorded with the inode it moved.
void record_names(const char *kind, const char *from, const char *to, unsigned long long inode)
{
    if (record_folder())
        record(std::string(kind) + "\t" + entry_of(from) + (to ? "\t" + entry_of(to) : "") + "\t" +
               std::to_string(inode));
}

int rename(const char *from, const char *to)
{
    static auto next = real<int (*)(const char *, const char *)>("rename");
    trace("rename", from, to);
    if (fails(rename_call, -1))
        return -1;
    unsigned long long inode = inode_at(from);
    int renamed = next(from, to);
    if (renamed == 0)
        record_names("rename", from, to, inode);
    return renamed;
}

int renameat2(int from_folder, const char *from, int to_folder, const char *to, unsigned int flags)
{
    static auto next = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    static const bool no_noreplace = std::getenv("FAIL_NO_NOREPLACE") != nullptr;
    if (no_noreplace && (flags & RENAME_NOREPLACE)) {
        errno = EINVAL;
        return -1;
    }
    trace("rename", from, to);
    if (fails(rename_call, -1))
        return -1;
    unsigned long long inode = inode_at(from);
    int renamed = next(from_folder, from, to_folder, to, flags);
    if (renamed == 0)
        record_names("rename", from, to, inode);
    return renamed;
}

int link(const char *from, const char *to)
{
    static auto next = real<int (*)(const char *, const char *)>("link");
    static const bool refused = std::getenv("FAIL_LINKS") != nullptr;
    if (refused) {
        errno = EPERM;
        return -1;
    }
    trace("link", from, to);
    if (fails(link_call, -1))
        return -1;
    int linked = next(from, to);
    if (linked == 0)
        record_names("link", from, to, inode_at(to));
    return linked;
}

int unlink(const char *path)
{
    static auto next = real<int (*)(const char *)>("unlink");
    trace("unlink", path);
    if (fails(unlink_call, -1))
        return -1;
    bool folder = false;
    unsigned long long inode = inode_at(path, &folder);
    int removed = next(path);
    if (removed == 0)
        record_names(folder ? "rmdir" : "unlink", path, nullptr, inode);
    return removed;
}

int remove(const char *path)
{
    static auto next = real<int (*)(const char *)>("remove");
    trace("unlink", path);
    if (fails(unlink_call, -1))
        return -1;
    bool folder = false;
    unsigned long long inode = inode_at(path, &folder);
    int removed = next(path);
    if (removed == 0)
        record_names(folder ? "rmdir" : "unlink", path, nullptr, inode);
    return removed;
}

int rmdir(const char *path)
{
    static auto next = real<int (*)(const char *)>("rmdir");
    trace("unlink", path);
    if (fails(unlink_call, -1))
        return -1;
    bool folder = false;
    unsigned long long inode = inode_at(path, &folder);
    int removed = next(path);
    if (removed == 0)
        record_names(folder ? "rmdir" : "unlink", path, nullptr, inode);
    return removed;
}

int mkdir(const char *path, mode_t mode)
{
    static auto next = real<int (*)(const char *, mode_t)>("mkdir");
    trace("mkdir", path);
    if (fails(mkdir_call, -1))
        return -1;
    int made = next(path, mode);
    if (made == 0)
        record_names("mkdir", path, nullptr, inode_at(path));
    return made;
}

int lstat(const char *path, struct stat *info)
{
    return status_of("lstat", path, info);
}

int lstat64(const char *path, struct stat64 *info)
{
    return status_of("lstat64", path, info);
}

int fsync(int fd)
{
    static auto next = real<int (*)(int)>("fsync");
    trace("sync", path_of(fd));
    if (fails(sync_call, fd) && !quietly())
        return -1;
    int synced = next(fd);
    if (synced == 0 && record_folder()) {
        unsigned long long inode = inode_of(fd);
        if (bool *dirty = dirty_since_sync(inode))
            *dirty = false;
        record("sync\t" + std::to_string(inode));
    }
    return synced;
}

} // extern "C"

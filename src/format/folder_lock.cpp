/*
 * Each platform half takes the lock by opening something and keeps the handle or descriptor, so
 * closing that is the whole release. Both halves answer locked, busy or failed and store the
 * system's error, from which lock_folder builds its message. unlock resets the member, so the
 * destructor's call after an earlier unlock does nothing.
 */
#include "format/folder_lock.h"
#include "format/failure.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#ifdef _WIN32

folder_lock::outcome folder_lock::lock(const std::filesystem::path &folder)
{
    std::filesystem::path file = folder / "pack_assets.lock";
    // A file that the last holder closed may still be on its way out, which Windows
    // reports as a denied access for a moment.
    for (int attempt = 0;; ++attempt) {
        // Share mode 0 makes a second open fail with a sharing violation, which is the busy answer
        // below.
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            return outcome::locked;
        }
        DWORD reason = GetLastError();
        error_ = std::error_code(int(reason), std::system_category());
        if (reason == ERROR_SHARING_VIOLATION)
            return outcome::busy;
        // Attempts 0 to 10 make eleven opens with ten sleeps of 20 ms between them, so a lasting
        // denial fails after about 200 ms.
        if (reason != ERROR_ACCESS_DENIED || attempt == 10)
            return outcome::failed;
        Sleep(20);
    }
}

void folder_lock::unlock()
{
    if (handle_)
        CloseHandle(handle_);
    handle_ = nullptr;
}

#else

folder_lock::outcome folder_lock::lock(const std::filesystem::path &folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error_ = std::error_code(errno, std::generic_category());
        return outcome::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Stored before close, which may change errno.
        error_ = std::error_code(errno, std::generic_category());
        ::close(fd);
        return error_ == std::errc::operation_would_block ? outcome::busy : outcome::failed;
    }
    fd_ = fd;
    return outcome::locked;
}

void folder_lock::unlock()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

#endif

bool lock_folder(folder_lock &lock, const std::filesystem::path &folder, bool only_read)
{
    folder_lock::outcome got = lock.lock(folder);
    std::string where = folder == "." ? "this folder" : "the folder " + display_name(folder);
    if (got == folder_lock::outcome::busy)
        fail("another pack_assets is working in " + where + "; nothing was changed");
    // Busy stops a reader too; only a failed lock lets one go on, and the result is then false.
    if (got == folder_lock::outcome::failed && !only_read)
        fail("cannot lock " + where + ": " + lock.error().message() + "; nothing was changed");
    return got == folder_lock::outcome::locked;
}

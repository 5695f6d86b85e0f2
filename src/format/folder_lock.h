// One run at a time in a folder: an operating-system lock, held for as long as the
// process holds it, and let go by the system when the process ends, however it ends, so
// that a killed run leaves no stale lock behind.
//
// On Linux and other POSIX systems it is flock() on the folder itself, which leaves no file
// behind. On Windows, which locks no folder, it is a hidden file pack_assets.lock in the
// folder, opened so that no one else may open it, and removed by the system when it is
// closed.
#pragma once

#include <filesystem>
#include <system_error>

class folder_lock {
public:
    enum class outcome {
        locked,
        busy,   // another process holds the folder
        failed, // no lock can be had there; error() says why
    };
    folder_lock() = default;
    ~folder_lock() { unlock(); }
    folder_lock(const folder_lock &) = delete;
    folder_lock &operator=(const folder_lock &) = delete;

    // Takes the lock of a folder at once, without waiting for it.
    outcome lock(const std::filesystem::path &folder);
    void unlock();
    const std::error_code &error() const { return error_; }

private:
    std::error_code error_;
#ifdef _WIN32
    void *handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Takes a folder's lock for this run, or fails: "another pack_assets is working in this
// folder; nothing was changed". A folder that is only read goes unlocked where no lock
// can be had there: no run of pack_assets can write there either. Returns whether the
// lock is held.
bool lock_folder(folder_lock &lock, const std::filesystem::path &folder, bool only_read);

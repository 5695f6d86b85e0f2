// How pack_assets fails: one reason, thrown where the failure is found and caught once, at
// the top, which prints it on a line of its own and exits 1. Whatever was being written
// is removed on the way out.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

struct pack_failure {
    std::string reason;
};

[[noreturn]] inline void fail(std::string reason)
{
    throw pack_failure{std::move(reason)};
}

// A name as messages show it: forward slashes, UTF-8.
inline std::string display_name(const std::filesystem::path &path)
{
    // A control character in a name (a newline, say) shows as '?', so that every message
    // stays one line.
    std::string name = path.generic_u8string();
    for (char &c : name)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return name;
}

// "cannot read the folder bmp: Permission denied" from what was tried and the error.
[[noreturn]] inline void fail(const std::string &what, const std::error_code &error)
{
    fail(what + ": " + error.message());
}

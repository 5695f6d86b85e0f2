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
    return path.generic_u8string();
}

// "cannot read the folder bmp: Permission denied" from what was tried and the error.
[[noreturn]] inline void fail(const std::string &what, const std::error_code &error)
{
    fail(what + ": " + error.message());
}

// How an operation fails: one reason, thrown where the failure is found and caught once, at
// the top of each program, which shows it (the console on a line of its own, exiting 1).
// Where a failure names several things (every mod refused, say), its reason says how many
// and the lines after it name one each. Whatever was being written is removed on the way
// out.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

struct pack_failure {
    std::string reason;
    std::vector<std::string> lines; // after the reason, one thing each
};

[[noreturn]] inline void fail(std::string reason)
{
    throw pack_failure{std::move(reason), {}};
}

[[noreturn]] inline void fail(std::string reason, std::vector<std::string> lines)
{
    throw pack_failure{std::move(reason), std::move(lines)};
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

// A message with a backslash for each slash between the parts of a name
// ("original\gx00.idx", "mods\ holds"), as Windows writes names: a slash is a name's where
// a character of a name stands before it and another, or the end of the word, after it.
std::string with_backslashes(std::string line);

// A message as this system writes names. Messages are made with slashes; each face shows
// them so.
inline std::string as_this_system_writes(std::string line)
{
#ifdef _WIN32
    return with_backslashes(std::move(line));
#else
    return line;
#endif
}

// "cannot read the folder bmp: Permission denied" from what was tried and the error.
[[noreturn]] inline void fail(const std::string &what, const std::error_code &error)
{
    fail(what + ": " + error.message());
}

/*
 * Decides slash by slash from the neighbouring characters alone, so a lone or doubled slash stays.
 */
#include "format/failure.h"

#include <cstring>

namespace {

bool in_a_name(char c)
{
    // strchr would also match the terminating zero, hence the check before it.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != 0 && std::strchr("._-~", c)) ||
           (unsigned char)c >= 0x80;
}

} // namespace

// "C:" at the start of a word: a drive, whose root is a name's part.
bool is_drive(const std::string &line, std::size_t colon)
{
    char letter = colon >= 1 ? line[colon - 1] : 0;
    return line[colon] == ':' && ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
           (colon == 1 || !in_a_name(line[colon - 2]));
}

std::string with_backslashes(std::string line)
{
    for (std::size_t i = 1; i < line.size(); ++i) {
        // The line's end counts as a space, so a final "mods/" changes too.
        char after = i + 1 < line.size() ? line[i + 1] : ' ';
        bool after_a_name = in_a_name(line[i - 1]) || is_drive(line, i - 1);
        if (line[i] == '/' && after_a_name && (in_a_name(after) || std::strchr(" ,;:).'\"", after)))
            line[i] = '\\';
    }
    return line;
}

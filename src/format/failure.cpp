#include "format/failure.h"

#include <cstring>

namespace {

bool in_a_name(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != 0 && std::strchr("._-~", c)) ||
           (unsigned char)c >= 0x80;
}

} // namespace

std::string with_backslashes(std::string line)
{
    for (std::size_t i = 1; i < line.size(); ++i) {
        char after = i + 1 < line.size() ? line[i + 1] : ' ';
        if (line[i] == '/' && in_a_name(line[i - 1]) && (in_a_name(after) || std::strchr(" ,;:).'\"", after)))
            line[i] = '\\';
    }
    return line;
}

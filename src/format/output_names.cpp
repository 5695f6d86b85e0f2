/*
 * Builds output names and recognises them again by their text alone, without a look at the disk.
 * Final and partial names start with the same digits, and what follows the digits tells one from
 * the other.
 */
#include "format/output_names.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace {

// Agrees with the %05 of name_output(): "0007.bmp" has too few digits to be an output name.
const std::size_t min_digits = 5;
const char partial_mark[] = ".partial.";

// How many decimal digits the name starts with.
std::size_t leading_digits(const std::string &name)
{
    std::size_t digits = name.find_first_not_of("0123456789");
    return digits == std::string::npos ? name.size() : digits;
}

bool equal_in_any_case(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

output_file name_partial(const std::string &final_name)
{
    // The name must hold a dot, since the last one is where the mark goes in.
    std::size_t dot = final_name.rfind('.');
    return {final_name, final_name.substr(0, dot) + partial_mark + final_name.substr(dot + 1)};
}

output_file name_output(const char *folder, std::uint64_t position, const char *extension)
{
    char final_name[64];
    std::snprintf(final_name, sizeof final_name, "%s/%05" PRIu64 ".%s", folder, position, extension);
    return name_partial(final_name);
}

std::optional<std::uint64_t> entry_number(const std::string &file_name, const char *extension)
{
    std::size_t digits = leading_digits(file_name);
    if (digits < min_digits || !equal_in_any_case(file_name.substr(digits), std::string(".") + extension))
        return std::nullopt;
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        unsigned digit = unsigned(file_name[i] - '0');
        // The limit is tested by division, as number * 10 + digit itself could wrap.
        // 18446744073709551615 still fits; with a last digit of 6 the result is UINT64_MAX, and
        // further digits leave it there.
        number = number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : number * 10 + digit;
    }
    return number;
}

bool is_partial_name(const std::string &file_name, const char *extension)
{
    std::size_t digits = leading_digits(file_name);
    return digits >= min_digits && file_name.compare(digits, std::string::npos, partial_mark + std::string(extension)) == 0;
}

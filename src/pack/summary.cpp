/*
 * Turns the counts and sizes gathered while packing into the lines shown at the end. A wrapped
 * list is first made into items that carry their own comma, so a line breaks only between items
 * and never before a comma. The counts are totals while the lists beside them may hold only the
 * first few, and the difference becomes "and N more". Lists with nothing in them are left out.
 */
#include "pack/summary.h"

#include <cinttypes>
#include <cstdio>

namespace {

const std::size_t line_width = 80;

// The lines of a list, items parted by spaces, as many to a line as fit in the width: the
// first line starts with the head, the others with the indent.
std::vector<std::string> wrap_list(const std::string &head, const std::vector<std::string> &items,
                                   const std::string &indent)
{
    // The 1 in the test is the space before the item: a line of 74 characters takes an item of 5,
    // making 80, but not one of 6. An item longer than the width is never cut.
    std::vector<std::string> lines{head};
    for (const std::string &item : items) {
        // An item goes on a line of its own rather than past the width, unless it is the
        // line's first.
        if (lines.back().size() + 1 + item.size() > line_width && lines.back().size() > indent.size())
            lines.push_back(indent + item);
        else
            lines.back() += " " + item;
    }
    return lines;
}

// "00007", as the picture's file is named.
std::string picture_number(std::uint64_t number)
{
    // Five digits is the least, not the most: 123456 stays whole. The longest 64-bit number has 20
    // digits, so the buffer holds it.
    char text[32];
    std::snprintf(text, sizeof text, "%05" PRIu64, number);
    return text;
}

std::string count_of(std::size_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void say_lines(const std::vector<std::string> &lines, reporter &report)
{
    for (const std::string &line : lines)
        report.say(line);
}

// "    changed: 00007, 00012 and 3 more"
void say_numbers(const char *what, std::size_t total, const std::vector<std::uint64_t> &first, reporter &report)
{
    if (total == 0)
        return;
    // With a total of 5 and 7 and 12 in the list, the items are "00007,", "00012" and "and 3
    // more"; the last number has no comma.
    std::vector<std::string> items;
    for (std::size_t i = 0; i < first.size(); ++i)
        items.push_back(picture_number(first[i]) + (i + 1 < first.size() ? "," : ""));
    if (total > first.size())
        items.push_back("and " + std::to_string(total - first.size()) + " more");
    say_lines(wrap_list(std::string("    ") + what + ":", items, "      "), report);
}

void say_archive(const char *name, const entry_counts &counts, bool on_template, bool pngs, reporter &report)
{
    // Empty files and files that are no PNG are among the entries, so 10 entries with 1 empty and
    // 2 not PNG are 7 PNG files. Fresh images get the bare count.
    std::string line = "  " + std::string(name) + ": " + std::to_string(counts.entries);
    if (on_template)
        line += " (" + std::to_string(counts.kept) + " kept, " + std::to_string(counts.changed) + " changed, " +
                std::to_string(counts.added) + " added)";
    else if (pngs)
        line += " (" + count_of(counts.entries - counts.empty - counts.not_png, "PNG file", "PNG files") + ", " +
                std::to_string(counts.empty) + " empty, " + std::to_string(counts.not_png) + " not PNG)";
    report.say(line);
    say_numbers("changed", counts.changed, counts.first_changed, report);
    say_numbers("added", counts.added, counts.first_added, report);
}

} // namespace

std::string other_size_line(std::uint64_t number, std::int32_t width, std::int32_t height, const image_record &game)
{
    // The new picture's size comes first, as in "bmp/00012: 64 × 32, the game's is 32 × 32".
    return "bmp/" + picture_number(number) + ": " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
           ", the game's is " + std::to_string(game.width) + " \u00d7 " + std::to_string(game.height);
}

void say_summary(const pack_summary &summary, reporter &report)
{
    report.say(summary.heading);
    say_archive("images", summary.packed.images, summary.packed.images_on_template, false, report);
    say_archive("PNG library entries", summary.packed.pngs, summary.packed.pngs_on_template, true, report);
    std::vector<std::string> files;
    // The sizes are stored by archive_file number, so the names must follow the same order.
    for (int k = 0; k < 4; ++k)
        files.push_back(std::string(archive_file_names[k]) + " " + count_of(std::size_t(summary.sizes[k]), "byte", "bytes") +
                        (k < 3 ? "," : ""));
    say_lines(wrap_list("  files:", files, "    "), report);
    std::vector<std::string> backups;
    // This list ends its sentence, so the last name gets a full stop.
    for (std::size_t i = 0; i < summary.backups.size(); ++i)
        backups.push_back(summary.backups[i] + (i + 1 < summary.backups.size() ? "," : "."));
    if (!backups.empty())
        say_lines(wrap_list("  The files replaced are kept as", backups, "    "), report);
    const entry_counts &images = summary.packed.images;
    if (images.other_size > 0)
        report.say("  Of another size than the game's, which it may draw at its own size:");
    for (const std::string &line : images.first_other_size)
        report.say("    " + line);
    if (images.other_size > images.first_other_size.size())
        report.say("    and " + std::to_string(images.other_size - images.first_other_size.size()) + " more");
    for (const std::string &note : summary.notes)
        report.say("  " + note);
    if (!summary.next_step.empty())
        report.say(summary.next_step);
}

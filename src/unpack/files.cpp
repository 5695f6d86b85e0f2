#include "unpack/files.h"

#include <allegro.h>

#include <filesystem>

static void report_cannot_open(const char *name)
{
    // Without a display the message goes to standard output, where it gets a line of its
    // own; a message box needs no line break.
    bool on_console = !system_driver || system_driver->id == SYSTEM_NONE;
    allegro_message(on_console ? "Could not open %s\n" : "Could not open %s", name);
}

std::FILE *open_archive_file(const char *name)
{
    std::FILE *file = std::fopen(name, "r+b");
    if (!file)
        report_cannot_open(name);
    return file;
}

void clear_partial_files(const char *folder, const char *extension)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        fs::file_type type = entry->symlink_status(ignored).type();
        if ((type == fs::file_type::regular || type == fs::file_type::symlink) &&
            is_partial_name(entry->path().filename().string(), extension))
            fs::remove(entry->path(), ignored);
    }
}

void end_output(const output_file &output, bool complete)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (complete)
        fs::rename(output.partial_name, output.final_name, error);
    // A folder at the partial name, where nothing could be written, is the user's.
    if ((!complete || error) && !fs::is_directory(fs::symlink_status(output.partial_name, error)))
        fs::remove(output.partial_name, error);
}

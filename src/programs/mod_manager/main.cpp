// mod_manager [FOLDER]: the window where players see the game's pictures and their mods,
// set the order, install and undo. It works in the game's folder: the one given, else the
// working directory where that is one (a double-click in the game's folder), else the last
// one it worked in, else one the player chooses; the one it works in is remembered.
#include "game/operations.h"
#include "programs/mod_manager/window.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Preferences.H>
#include <FL/fl_ask.H>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace fs = std::filesystem;

namespace {

// The arguments after the program's name, in UTF-8 (on Windows from the UTF-16 command
// line, which spells every name).
std::vector<std::string> arguments(int argc, char **argv)
{
#ifdef _WIN32
    (void)argc, (void)argv;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i)
        args.push_back(fs::path(wide[i]).u8string());
    LocalFree(wide);
    return args;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

fs::path program_folder(const char *argv0)
{
#ifdef _WIN32
    (void)argv0;
    std::vector<wchar_t> name(MAX_PATH);
    DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
    return fs::path(std::wstring(name.data(), length)).parent_path();
#else
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::absolute(argv0).parent_path() : self.parent_path();
#endif
}

bool is_game_folder(const fs::path &folder)
{
    std::error_code error;
    for (const char *name : archive_file_names)
        if (!fs::is_regular_file(folder / name, error))
            return false;
    return true;
}

// The folder to work in, or none where the player chose none.
fs::path game_folder(const std::vector<std::string> &args, Fl_Preferences &settings)
{
    if (!args.empty())
        return fs::u8path(args[0]);
    std::error_code error;
    if (is_game_folder(fs::current_path(error)))
        return fs::current_path(error);
    char last[4096] = "";
    settings.get("folder", last, "", sizeof last);
    if (last[0] && is_game_folder(fs::u8path(last)))
        return fs::u8path(last);
    Fl_Native_File_Chooser chooser;
    chooser.title("Choose the game's folder (where gx00.idx lies)");
    chooser.type(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    return chooser.show() == 0 ? fs::u8path(chooser.filename()) : fs::path();
}

} // namespace

int main(int argc, char **argv)
{
    Fl::lock(); // work beside the window wakes it
    Fl::scheme("gtk+");
    Fl_Preferences settings(Fl_Preferences::USER, "unpack-assets", "mod_manager");
    std::vector<std::string> args = arguments(argc, argv);
    fs::path folder = game_folder(args, settings);
    if (folder.empty())
        return 0;
    std::error_code error;
    fs::current_path(folder, error);
    if (error || !is_game_folder(".")) {
        fl_alert("%s is no game's folder: gx00.idx, gx00.dat, pnglib.idx and pnglib.dat are not there.",
                 folder.u8string().c_str());
        return 1;
    }
    settings.set("folder", fs::absolute(folder).u8string().c_str());
    settings.flush();
#ifdef _WIN32
    fs::path unpacker = program_folder(argv[0]) / "unpack_assets.exe";
#else
    fs::path unpacker = program_folder(argv[0]) / "unpack_assets";
#endif
    mods_window window(unpacker);
    window.show();
    window.reload();
    return Fl::run();
}

// pack_assets [--fresh] [FOLDER] | --install | --restore | --game-updated | --mods |
// --make-mod NAME: the way back from unpack_assets, for modders. Reads its arguments, runs
// the operation they ask for (game/operations.h) with the console as its face, and shows
// its failure.
#include "format/failure.h"
#include "game/operations.h"
#include "programs/pack_assets/console.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static const char usage[] =
    "usage: pack_assets [--fresh] [FOLDER]\n"
    "       pack_assets --install | --restore | --game-updated | --mods\n"
    "       pack_assets --make-mod NAME [--mod-version VERSION] [--author AUTHOR]\n"
    "       pack_assets --help | --version\n"
    "In a game's folder, after unpack_assets: packs bmp/NNNNN.bmp and png/NNNNN.png\n"
    "back into the game's four archive files, gx00.idx, gx00.dat, pnglib.idx and\n"
    "pnglib.dat, on the layout of the game's own: what you did not edit comes back\n"
    "byte for byte.\n"
    "\n"
    "  FOLDER           where a plain pack writes the four files (repacked by\n"
    "                   default); never the game's own files nor original/\n"
    "  --fresh          lays the archives out anew, entries in number order\n"
    "  --install        puts your pictures and the mods of mods/ into the game, all\n"
    "                   four files or none, the game's own kept in original/ first\n"
    "  --restore        puts the game's own files back from original/\n"
    "  --game-updated   after an update, takes the game's files as its own (the old\n"
    "                   ones kept in original.before-update/)\n"
    "  --mods           lists the mods of mods/, what each changes and the game has\n"
    "  --make-mod NAME  writes NAME.zip, a mod of the pictures that differ from the\n"
    "                   game's own; --mod-version and --author go into its mod.json\n"
    "\n"
    "A mod's zip dropped onto pack_assets.exe is added to mods/ and installed.\n"
    "One pack_assets works in a folder at a time; a run that was cut short (a kill,\n"
    "a power cut) is finished or undone by the next, so the game has all its old\n"
    "files or all the new ones.\n"
    "Exit status: 0 when done or when there was nothing to do; 1 when something\n"
    "cannot be done (then nothing was changed; the reason is on standard error);\n"
    "2 for wrong arguments.\n"
    "More: the manual page (man pack_assets) and the pages of docs/, which\n"
    "README.txt names on Windows.";

// The commands, which a folder argument is never taken for: "pack_assets restore" meant
// --restore. "./restore" names the folder.
static const char *const command_words[] = {"install", "restore", "game-updated", "mods", "make-mod", "help",
                                            "version"};

// Says what is wrong with the arguments, and where the usage is.
static int wrong_arguments(console_reporter &console, const std::string &what)
{
    console.failed(what);
    print_line(stderr, "pack_assets --help tells how to call it.");
    return 2;
}

// Whether the only argument is a zip file, as when a mod is dropped onto the program.
static bool is_dropped_zip(const std::vector<std::string> &args)
{
    if (args.size() != 1 || args[0].size() < 5 || args[0][0] == '-')
        return false;
    std::string end = args[0].substr(args[0].size() - 4);
    for (char &c : end)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::error_code error;
    return end == ".zip" && fs::is_regular_file(fs::u8path(args[0]), error);
}

// Runs an operation, showing its failure: 0 when it is done, 1 when it failed.
static int run_operation(console_reporter &console, const std::function<void()> &operation)
{
    try {
        operation();
        return 0;
    } catch (const pack_failure &failure) {
        console.failed(failure);
    } catch (const std::bad_alloc &) {
        console.failed("not enough memory");
    } catch (const std::exception &error) { // a library's own, which the code means never to see
        console.failed(error.what());
    }
    return 1;
}

// A mod dropped onto pack_assets.exe: asked first, it goes into mods/ of the game beside
// the program (which a drop does not make the working folder), and into the game.
static int drop_mod(console_reporter &console, const std::string &arg)
{
    std::error_code error;
    fs::path zip = fs::absolute(fs::u8path(arg), error);
    std::string name = zip.filename().u8string();
    if (!console.ask({"This adds " + name + " to mods/ and puts it into the game."}, "Add it?")) {
        console.failed(name + " is not added to the game; nothing was changed. A mod goes into mods/ in the game's "
                       "folder; then run pack_assets --install");
        return 1;
    }
    fs::path game = program_folder();
    if (game.empty() || (fs::current_path(game, error), error)) {
        console.failed("cannot go to the game's folder, where pack_assets lies; nothing was changed");
        return 1;
    }
    return run_operation(console, [&] { add_mod_to_game(zip, console); });
}

// What the arguments ask for, run.
static int run(const std::vector<std::string> &args, console_reporter &console)
{
    if (is_dropped_zip(args))
        return drop_mod(console, args[0]);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        print_line(stdout, as_this_system_writes(usage));
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        print_line(stdout, "pack_assets " UNPACK_ASSETS_VERSION);
        return 0;
    }
    pack_options pack;
    mod_options mod;
    std::string mode; // the option that names it, or empty for a plain pack
    std::vector<std::string> folders;
    int modes = 0;
    bool mod_details = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        bool takes_value = arg == "--make-mod" || arg == "--mod-version" || arg == "--author";
        if (takes_value && i + 1 == args.size())
            return wrong_arguments(console, arg + " needs a value after it");
        if (arg == "--fresh")
            pack.fresh = true;
        else if (arg == "--install" || arg == "--restore" || arg == "--game-updated" || arg == "--mods")
            mode = arg, ++modes;
        else if (arg == "--make-mod")
            mode = arg, ++modes, mod.name = args[++i];
        else if (arg == "--mod-version")
            mod.version = args[++i], mod_details = true;
        else if (arg == "--author")
            mod.author = args[++i], mod_details = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return wrong_arguments(console, "unknown option " + arg);
        else
            folders.push_back(arg);
    }
    for (const std::string &folder : folders)
        if (std::find(std::begin(command_words), std::end(command_words), folder) != std::end(command_words))
            return wrong_arguments(console, "did you mean --" + folder + "? (for the folder, write ./" + folder + ")");
    if (modes > 1)
        return wrong_arguments(console, "--install, --restore, --game-updated, --mods and --make-mod go alone");
    if (modes == 1 && (pack.fresh || !folders.empty()))
        return wrong_arguments(console, mode + " works in the game's folder and takes no folder nor --fresh");
    if (mod_details && mode != "--make-mod")
        return wrong_arguments(console, "--mod-version and --author go with --make-mod");
    if (mode == "--make-mod") {
        std::string problem = check_mod_options(mod);
        if (!problem.empty())
            return wrong_arguments(console, problem);
    }
    if (folders.size() > 1)
        return wrong_arguments(console, "one folder at most, but " + std::to_string(folders.size()) + " were given");
    if (!folders.empty())
        pack.output_folder = fs::u8path(folders[0]);
    if (mode == "--install")
        return run_operation(console, [&] { install_into_game(console); });
    if (mode == "--restore")
        return run_operation(console, [&] { restore_game(console); });
    if (mode == "--game-updated")
        return run_operation(console, [&] { take_updated_game_files(console); });
    if (mode == "--mods")
        return run_operation(console, [&] { list_game_mods(console); });
    if (mode == "--make-mod")
        return run_operation(console, [&] { make_mod_zip(mod, console); });
    int status = run_operation(console, [&] { pack_into_folder(pack, console); });
    // A double-click packs into repacked/; then, in a game's folder, it offers to go on.
    if (status == 0 && !pack.fresh && in_game_folder() &&
        console.ask({"The game's own files are kept in original/ first."}, "Put them into the game now?"))
        status = run_operation(console, [&] { install_into_game(console); });
    return status;
}

int main(int argc, char **argv)
{
    int status;
    {
        console_reporter console;
        status = run(program_arguments(argc, argv), console);
    }
    wait_before_closing();
    return status;
}

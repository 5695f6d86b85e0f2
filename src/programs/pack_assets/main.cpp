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
    "  --install        puts your pictures and the mods of mods/ (in the order of\n"
    "                   mods/order.txt, where '-' before a name turns it off) into\n"
    "                   the game, all four files or none, its own kept in original/\n"
    "  --restore        puts the game's own files back from original/\n"
    "  --game-updated   after an update, takes the game's files as its own (the old\n"
    "                   ones kept in original.before-update/)\n"
    "  --mods           lists the mods of mods/, what each changes and the game has\n"
    "  --make-mod NAME  writes NAME.zip, a mod of the pictures that differ from the\n"
    "                   game's own; --mod-version and --author go into its mod.json\n"
    "\n"
    "A mod's zip dropped onto pack_assets.exe is added to mods/ and installed.\n"
    "One pack_assets works in a folder at a time; a run cut short (a kill, a power\n"
    "cut) is finished or undone by the next, so the game has all its old files or\n"
    "all the new ones.\n"
    "Exit status: 0 when done or when there was nothing to do; 1 when something\n"
    "cannot be done (then nothing was changed; the reason is on standard error);\n"
    "2 for wrong arguments.\n"
#ifdef _WIN32
    "More: README.txt, and in the folder docs beside pack_assets.exe the pages\n"
    "packing.txt, bmp-files.txt, transaction.txt, mods.txt and windows.txt.";
#else
    "More: man pack_assets, and the pages docs/packing.md, docs/bmp-files.md,\n"
    "docs/transaction.md and docs/mods.md in /usr/share/doc/unpack-assets.";
#endif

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

static bool is_zip_file(const std::string &arg)
{
    std::string end = arg.size() < 5 ? "" : arg.substr(arg.size() - 4);
    for (char &c : end)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::error_code error;
    return end == ".zip" && fs::is_regular_file(fs::u8path(arg), error);
}

// Whether the arguments are what a drop onto the program gives: zip files, or, in a
// console of the program's own (no prompt types there), zips and folders.
static bool is_drop(const std::vector<std::string> &args, const console_reporter &console)
{
    std::error_code error;
    auto folder = [&](const std::string &arg) { return fs::is_directory(fs::u8path(arg), error); };
    return !args.empty() && args[0][0] != '-' &&
           (std::all_of(args.begin(), args.end(), is_zip_file) ||
            (console.can_ask() && std::all_of(args.begin(), args.end(), [&](const std::string &arg) {
                 return is_zip_file(arg) || folder(arg);
             })));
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

// Mods dropped onto pack_assets.exe: into mods/ of the game beside the program (which a
// drop does not make the working folder), and into the game, once asked.
static int drop_mods(console_reporter &console, const std::vector<std::string> &args)
{
    std::error_code error;
    std::vector<fs::path> zips;
    for (const std::string &arg : args)
        zips.push_back(fs::absolute(fs::u8path(arg), error));
    fs::path game = program_folder();
    if (game.empty() || (fs::current_path(game, error), error)) {
        console.failed("cannot go to the game's folder, where pack_assets lies; nothing was changed");
        return 1;
    }
    return run_operation(console, [&] { add_mods_to_game(zips, true, console); });
}

// What the arguments ask for, run.
static int run(const std::vector<std::string> &args, console_reporter &console)
{
    if (is_drop(args, console))
        return drop_mods(console, args);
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
    // A double-click in a game's folder with mods or an install asks to install, with
    // bmp/ and png/ empty or absent too: a mod deleted from mods/ then leaves the game.
    if (args.empty() && console.can_ask() && has_mods_or_an_install())
        return run_operation(console, [&] { install_into_game(console, true); });
    int status = run_operation(console, [&] { pack_into_folder(pack, console); });
    // A double-click elsewhere packs into repacked/; then, in a game's folder, it offers to
    // go on.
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

// pack_assets [--fresh] [FOLDER] | --install | --restore: the way back from unpack_assets,
// for modders. Packs bmp/ and png/ of the working directory into gx00.idx, gx00.dat,
// pnglib.idx and pnglib.dat in FOLDER (default "repacked"), never over the game's own
// archives; or puts them into the game, keeping its own files in original/ first.
#include "pack/console.h"
#include "pack/pack.h"

#include <string>
#include <vector>

// Printed in two places: on standard output for --help, and on standard error by wrong_arguments
// after the reason. It has to stay in step with the option chain in run and with the exit statuses
// the functions below return.
static const char usage[] =
    "usage: pack_assets [--fresh] [FOLDER]\n"
    "       pack_assets --install | --restore | --mods\n"
    "       pack_assets --make-mod NAME [--mod-version VERSION] [--author AUTHOR]\n"
    "       pack_assets --help | --version\n"
    "Packs bmp/NNNNN.bmp and png/NNNNN.png of the working directory (as unpack_assets\n"
    "writes them, the number being the entry's position; the extension in any case) into\n"
    "gx00.idx, gx00.dat, pnglib.idx and pnglib.dat in FOLDER, \"repacked\" by default,\n"
    "which is made when missing.\n"
    "Where the game's archive files lie in the working directory, as in a game folder,\n"
    "their layout is kept: a picture that is missing or unchanged keeps its entry and\n"
    "its bytes, so with no edit the four files come out exactly as they were; an edited\n"
    "picture changes its own entry, and a number past the last entry adds one.\n"
    "--fresh, or a folder without them, lays the archives out anew: entries in number\n"
    "order, missing numbers as holes, identical images stored once.\n"
    "BMP files as image editors save them are taken, uncompressed: 1, 4 and 8 bits a\n"
    "pixel with a palette (Windows or OS/2, of any size), 16, 24 and 32 bits with or\n"
    "without bit fields, information headers of 12, 40, 52, 56, 108 and 124 bytes, rows\n"
    "either way up; each pixel becomes the nearest 5-6-5 colour, so unedited pictures\n"
    "give back exactly the words they came from (save 24-bit: a 16-bit save rounds them).\n"
    "Files with other names are listed.\n"
    "It never writes over the game's own archives: it will not write into the working\n"
    "directory, into a folder that holds bmp/ or png/, nor into original/, and an archive\n"
    "file it replaces in FOLDER is first kept as NAME.bak, unless there is one already.\n"
    "--install, in the game's folder, packs on the layout of the game's own files and puts\n"
    "the four new ones into the game in their place, all four or none. The first time,\n"
    "the game's own files are copied to original/ (and never written over later; a copy\n"
    "of them already there is taken as theirs). With no edit it changes nothing. It\n"
    "refuses when the game's files are neither its own nor what the last install put\n"
    "there (the game was updated, or another tool changed them), or are in use.\n"
    "--restore puts the game's own files from original/ back, all four or none, and\n"
    "those of them that are missing.\n"
    "One pack_assets works in a folder at a time. A run killed while it replaces the\n"
    "game's files (or a power cut) may leave some of them aside; the next run of\n"
    "pack_assets in the game's folder finishes or undoes it first, from the journal\n"
    "pack_assets.journal, so the game has all its old files or all the new ones.\n"
    "Mods: --install puts in the game's own files, then each mod of mods/ (a .zip file\n"
    "or a folder holding mod.json) in the order of their names, a later one winning a\n"
    "picture, then your own edits (the pictures of bmp/ and png/ that differ from the\n"
    "game's own and that no mod gives or put in) over them all; it names each picture\n"
    "given more than once, and refuses a mod made for another version of the game.\n"
    "Take a mod out of mods/ and install again to take it out of the game.\n"
    "--mods lists the mods of mods/, what each changes, the conflicts and the mods\n"
    "the game holds, and changes nothing.\n"
    "--make-mod NAME, in the game's folder, writes NAME.zip, a mod to share: the pictures\n"
    "of bmp/ and png/ that differ from the game's own (those in original/ where kept),\n"
    "and mod.json, which names the mod and says what each picture replaces. The same\n"
    "pictures make the same bytes. It never writes over a file of that name.\n"
    "A mod's zip as the only argument (dropped onto pack_assets.exe) is added to mods/\n"
    "of the game beside the program and installed, when a console of its own asks.\n"
    "Exit status: 0 when done, or when there was nothing to do; 1 when something\n"
    "cannot be done (then nothing was changed; the reason is on standard error);\n"
    "2 for wrong arguments.";

// Says what is wrong with the arguments, then how to call the program.
static int wrong_arguments(const std::string &what)
{
    print_line(stderr, "pack_assets: " + what + "\n" + usage);
    // Callers return this value directly. pack_assets itself gives only 0 or 1, so 2 tells a
    // script that the arguments were refused before any packing began.
    return 2;
}

// Whether the only argument is a zip file, as when a mod is dropped onto the program.
static bool is_dropped_zip(const std::vector<std::string> &args)
{
    // Five characters are the least that leave a name before ".zip", and they keep size() - 4
    // below from wrapping round: "a.zip" passes, ".zip" does not. A leading '-' is left for the
    // option parsing in run.
    if (args.size() != 1 || args[0].size() < 5 || args[0][0] == '-')
        return false;
    std::string end = args[0].substr(args[0].size() - 4);
    // Lowers ASCII letters only, so "Mod.ZIP" matches whatever the locale.
    for (char &c : end)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::error_code error;
    // With the error_code overload, a path that is missing or cannot be examined gives false
    // instead of an exception. Such an argument, or a folder called "x.zip", then goes through run
    // as the name of an output folder.
    return end == ".zip" && std::filesystem::is_regular_file(std::filesystem::u8path(args[0]), error);
}

// A mod dropped onto pack_assets.exe: asked first, it goes into mods/ of the game beside
// the program (which a drop does not make the working folder), and into the game.
static int drop_mod(const std::string &arg)
{
    std::error_code error;
    // Made absolute before current_path below changes the working directory; a relative path would
    // afterwards be looked up in the game's folder instead of where the user named it.
    std::filesystem::path zip = std::filesystem::absolute(std::filesystem::u8path(arg), error);
    std::string name = zip.filename().u8string();
    // Asked before the working directory or any file is touched, so a refusal can truthfully say
    // that nothing was changed. It ends with 1, not 2, because the argument itself was well
    // formed.
    if (!ask_in_own_console("Add " + name + " to mods\\ and put it into the game? [y/N]")) {
        print_line(stderr, "pack_assets: " + name + " is not added to the game; nothing was changed. A mod goes into "
                           "mods/ in the game's folder; then run pack_assets --install");
        return 1;
    }
    std::filesystem::path game = program_folder();
    // The comma runs current_path, which returns nothing, and then tests the error it set; an
    // empty game folder skips the call altogether. The change must succeed before pack_assets
    // runs, since that locks and works in the working directory.
    if (game.empty() || (std::filesystem::current_path(game, error), error)) {
        print_line(stderr, "pack_assets: cannot go to the game's folder, where pack_assets lies; nothing was changed");
        return 1;
    }
    pack_options options;
    options.mode = pack_mode::add_mod;
    options.mod_zip = zip;
    return pack_assets(options);
}

static int run(const std::vector<std::string> &args)
{
    // Tested before the options, because the loop below would take a lone zip path for the output
    // folder.
    if (is_dropped_zip(args))
        return drop_mod(args[0]);
    // Help and version count only as the first argument, and whatever follows them is ignored.
    // Further along, "--help" reaches the loop and is refused as an unknown option.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        print_line(stdout, usage);
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        print_line(stdout, "pack_assets " UNPACK_ASSETS_VERSION);
        return 0;
    }
    pack_options options;
    std::vector<std::string> folders;
    // Counts the mode options given, not the different ones, so "--install --install" makes 2 and
    // is refused as well.
    int modes = 0;
    // Remembered apart from the values, so that even an empty author counts as given. The test
    // waits until after the loop because the options come in any order: "--author A --make-mod N"
    // is accepted.
    bool mod_details = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        bool takes_value = arg == "--make-mod" || arg == "--mod-version" || arg == "--author";
        // Checked before the chain below, whose args[++i] would otherwise read past the end. With
        // "--make-mod" alone, i + 1 is 1, the size, and it is refused. The value is taken as it
        // stands, even when it starts with '-'.
        if (takes_value && i + 1 == args.size())
            return wrong_arguments(arg + " needs a value after it");
        // An option that takes a value steps i onto it, so the loop does not read the value again
        // as an option or folder. When an option is repeated, its last value wins. A lone "-" is
        // not an option here and falls through to the folders.
        if (arg == "--fresh")
            options.fresh = true;
        else if (arg == "--install")
            options.mode = pack_mode::install, ++modes;
        else if (arg == "--restore")
            options.mode = pack_mode::restore, ++modes;
        else if (arg == "--mods")
            options.mode = pack_mode::mods, ++modes;
        else if (arg == "--make-mod")
            options.mode = pack_mode::make_mod, ++modes, options.mod.name = args[++i];
        else if (arg == "--mod-version")
            options.mod.version = args[++i], mod_details = true;
        else if (arg == "--author")
            options.mod.author = args[++i], mod_details = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return wrong_arguments("unknown option " + arg);
        else
            folders.push_back(arg);
    }
    if (modes > 1)
        return wrong_arguments("--install, --restore, --mods and --make-mod go alone");
    // Exactly one mode option was given here, so the last arm of the choice can only be
    // --make-mod. The add_mod mode never gets this far: it is set in drop_mod alone.
    if (modes == 1 && (options.fresh || !folders.empty()))
        return wrong_arguments(std::string(options.mode == pack_mode::install   ? "--install"
                                           : options.mode == pack_mode::restore ? "--restore"
                                           : options.mode == pack_mode::mods    ? "--mods"
                                                                                : "--make-mod") +
                               " works in the game's folder and takes no folder nor --fresh");
    if (mod_details && options.mode != pack_mode::make_mod)
        return wrong_arguments("--mod-version and --author go with --make-mod");
    // Checked here and not left to the packing, so that a bad name, version or author ends with
    // the usage and status 2. An empty answer means no problem was found.
    if (options.mode == pack_mode::make_mod) {
        std::string problem = check_mod_options(options.mod);
        if (!problem.empty())
            return wrong_arguments(problem);
    }
    if (folders.size() > 1)
        return wrong_arguments("one folder at most, but " + std::to_string(folders.size()) + " were given");
    // With no folder given, the default "repacked" from pack_options stays.
    if (!folders.empty())
        options.output_folder = std::filesystem::u8path(folders[0]);
    // The status decides whether the offer below is made at all. Its tests run from left to right
    // with the question last, so nobody is asked after a failure, after --fresh, in another mode
    // or outside a game's folder.
    int status = pack_assets(options);
    // A double-click packs into repacked/; then, in a game's folder, it offers to go on.
    if (status == 0 && options.mode == pack_mode::pack && !options.fresh && in_game_folder() &&
        ask_in_own_console("Put them into the game now? The game's own files are kept in original\\ first. [y/N]")) {
        // A separate set of options, so nothing from the packing carries over, and install is not
        // told of the folder just written. Its status replaces the first one: if the install
        // fails, the program ends with 1 although the packed folder is complete and stays.
        pack_options install;
        install.mode = pack_mode::install;
        status = pack_assets(install);
    }
    return status;
}

int main(int argc, char **argv)
{
    // The status is kept aside so that the wait comes after all messages, for failures and wrong
    // arguments as well as for success.
    int status = run(program_arguments(argc, argv));
    wait_before_closing();
    return status;
}

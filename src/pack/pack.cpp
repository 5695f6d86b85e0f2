/*
 * Runs one mode of the program under a lock on the working folder and turns the outcome into an
 * exit status. pack_assets takes the lock, has an interrupted run finished or undone, then calls
 * the function for the mode; failures travel up as exceptions and end there as a line on standard
 * error and status 1. Packing into a folder is done here by pack, which commits its output before
 * it prints a summary.
 */
#include "pack/pack.h"
#include "game/install.h"
#include "game/make_mod.h"
#include "game/originals.h"
#include "game/transaction.h"
#include "pack/console.h"
#include "pack/failure.h"
#include "pack/packing.h"
#include "pack/summary.h"

#include <new>
#include <string>

namespace {

std::string layout_of(const packed_archives &packed)
{
    // Both flags are tested first, since each later arm names one archive and relies on the other
    // being fresh.
    return packed.images_on_template && packed.pngs_on_template ? "keeping the layout of the game's archives"
           : packed.images_on_template                          ? "keeping the layout of the game's image archive"
           : packed.pngs_on_template                            ? "keeping the layout of the game's PNG library"
                                                                : "in a fresh layout";
}

void pack(const pack_options &options)
{
    // Comes before archive_output, which would create the folder. That class refuses the working
    // directory and folders with bmp/ or png/; this adds the folder of kept originals.
    if (holds_kept_originals(options.output_folder))
        fail("will not write into " + display_name(options.output_folder) +
             ": it holds the game's own files that pack_assets --install keeps; name another folder");
    // Fails when there are no pictures, before any output folder is made.
    picture_files pictures = find_pictures();
    original_archive image_archive, png_library;
    // Each archive is decided on its own, so one may keep its layout while the other is laid out
    // anew. With --fresh neither is opened.
    bool images_on_template = !options.fresh && open_original("gx00.idx", "gx00.dat", image_archive);
    bool pngs_on_template = !options.fresh && open_original("pnglib.idx", "pnglib.dat", png_library);
    // Until commit succeeds, an exception from any step below makes the destructor remove the
    // partial files and the folders made.
    archive_output output(options.output_folder);
    packed_archives packed = pack_pictures(pictures, images_on_template ? &image_archive : nullptr,
                                           pngs_on_template ? &png_library : nullptr, output);
    std::vector<std::string> backups = output.commit();

    pack_summary summary = summary_of(packed, output);
    summary.heading = "Packed into " + display_name(options.output_folder) + ", " + layout_of(packed) + ":";
    summary.backups = backups;
    if (packed.images_on_template && packed.pngs_on_template)
        summary.next_step = "Next: pack_assets --install puts them into the game, its own files kept first.";
    print_summary(summary);
}

} // namespace

bool in_game_folder()
{
    std::error_code error;
    for (const char *name : archive_file_names)
        if (!std::filesystem::is_regular_file(name, error))
            return false;
    return true;
}

std::string check_mod_options(const mod_options &options)
{
    return mod_options_problem(options);
}

// A failure after the recovery of an interrupted run changed files says what is true.
std::string after_recovery(std::string reason)
{
    // Only the last occurrence is changed: "...; nothing was changed" becomes "...; nothing else
    // was changed". A reason without the phrase comes back as it was.
    const std::string nothing = "nothing was changed";
    std::size_t at = reason.rfind(nothing);
    return at == std::string::npos ? reason : reason.replace(at, nothing.size(), "nothing else was changed");
}

int pack_assets(const pack_options &options)
{
    // Declared outside the try block so the handler can read it; it stays false when the lock or
    // the recovery itself fails.
    bool recovered = false;
    try {
        // One run at a time in the working folder, which an install changes and a pack
        // reads; what a killed run left there is set right before anything else.
        folder_lock here;
        // Only a plain pack may go on without the lock; every other mode, --mods included, fails
        // here when it cannot be had.
        bool locked = lock_folder(here, ".", options.mode == pack_mode::pack);
        recovered = finish_interrupted_run(locked);
        if (options.mode == pack_mode::install)
            install();
        else if (options.mode == pack_mode::restore)
            restore();
        else if (options.mode == pack_mode::make_mod)
            make_mod(options.mod);
        else if (options.mode == pack_mode::mods)
            show_mods();
        else if (options.mode == pack_mode::add_mod)
            add_mod(options.mod_zip);
        else
            pack(options);
        return 0;
    } catch (const pack_failure &failure) {
        print_line(stderr, "pack_assets: " + (recovered ? after_recovery(failure.reason) : failure.reason));
    } catch (const std::bad_alloc &) {
        print_line(stderr, "pack_assets: not enough memory");
    } catch (const std::exception &error) { // a library's own, which the code above means never to see
        print_line(stderr, std::string("pack_assets: ") + error.what());
    }
    return 1;
}

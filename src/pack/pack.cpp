#include "pack/pack.h"
#include "pack/console.h"
#include "pack/failure.h"
#include "pack/images.h"
#include "pack/output.h"
#include "pack/pngs.h"
#include "pack/scan.h"

#include <cstdio>
#include <new>
#include <string>

namespace {

// "1 image", "2 images".
std::string count_of(std::size_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string kinds_of(const entry_counts &counts, bool on_template, bool pngs)
{
    if (on_template)
        return " (" + std::to_string(counts.kept) + " kept, " + std::to_string(counts.changed) + " changed, " +
               std::to_string(counts.added) + " added)";
    if (!pngs)
        return "";
    return " (" + count_of(counts.entries - counts.empty - counts.not_png, "PNG file", "PNG files") + ", " +
           std::to_string(counts.empty) + " empty, " + std::to_string(counts.not_png) + " not PNG)";
}

// One line for what was packed: the entries by kind, the layout, the files and the backups.
void print_summary(const entry_counts &images, bool images_on_template, const entry_counts &pngs,
                   bool pngs_on_template, const pack_options &options, archive_output &output,
                   const std::vector<std::string> &kept)
{
    const char *layout = images_on_template && pngs_on_template ? "keeping the layout of the game's archives"
                         : images_on_template ? "keeping the layout of the game's image archive"
                         : pngs_on_template   ? "keeping the layout of the game's PNG library"
                                              : "in a fresh layout";
    std::string line = "packed " + count_of(images.entries, "image", "images") +
                       kinds_of(images, images_on_template, false) + " and " +
                       count_of(pngs.entries, "PNG library entry", "PNG library entries") +
                       kinds_of(pngs, pngs_on_template, true) + " into " + display_name(options.output_folder) +
                       ", " + layout + ":";
    for (int k = 0; k < 4; ++k)
        line += std::string(k ? ", " : " ") + archive_file_names[k] + " " +
                count_of(std::size_t(output.stream(archive_file(k)).size()), "byte", "bytes");
    for (std::size_t i = 0; i < kept.size(); ++i)
        line += (i ? ", " : "; the files replaced are kept as ") + kept[i];
    print_line(stdout, line);
}

void pack(const pack_options &options)
{
    picture_files pictures = scan_picture_folders();
    warn_of_passed_over(pictures);
    if (pictures.bmp.empty() && pictures.png.empty())
        fail("nothing to pack: no numbered file (00000.bmp, 00000.png, ...) in bmp/ or png/");
    original_archive image_archive, png_library;
    bool images_on_template = !options.fresh && open_original("gx00.idx", "gx00.dat", image_archive);
    bool pngs_on_template = !options.fresh && open_original("pnglib.idx", "pnglib.dat", png_library);
    archive_output output(options.output_folder);
    entry_counts images = pack_images(pictures.bmp, images_on_template ? &image_archive : nullptr,
                                      output.stream(gx00_idx), output.stream(gx00_dat));
    entry_counts pngs = pack_pngs(pictures.png, pngs_on_template ? &png_library : nullptr,
                                  output.stream(pnglib_idx), output.stream(pnglib_dat));
    std::vector<std::string> kept = output.commit();
    print_summary(images, images_on_template, pngs, pngs_on_template, options, output, kept);
}

} // namespace

int pack_assets(const pack_options &options)
{
    try {
        pack(options);
        return 0;
    } catch (const pack_failure &failure) {
        print_line(stderr, "pack_assets: " + failure.reason);
    } catch (const std::bad_alloc &) {
        print_line(stderr, "pack_assets: not enough memory");
    } catch (const std::exception &error) { // a library's own, which the code above means never to see
        print_line(stderr, std::string("pack_assets: ") + error.what());
    }
    return 1;
}

/*
 * Scans for pictures, hands those of bmp/ and then those of png/ to their packers, and turns the
 * result into a summary. Both packers count on one progress total, and the sizes are right only
 * once packing has written the streams.
 */
#include "pack/packing.h"
#include "format/failure.h"
#include "pack/images.h"
#include "pack/pngs.h"

picture_files find_pictures(reporter &report)
{
    picture_files pictures = scan_picture_folders();
    warn_of_passed_over(pictures, report);
    // Warned first, so someone with only misnamed files learns which they are before this failure.
    if (pictures.bmp.empty() && pictures.png.empty())
        fail("nothing to pack: no numbered file (00000.bmp, 00000.png, ...) in bmp/ or png/");
    return pictures;
}

packed_archives pack_pictures(const picture_files &pictures, original_archive *image_archive,
                              original_archive *png_library, archive_output &output, reporter &report)
{
    packed_archives packed;
    // Each archive is judged alone: one may keep the game's layout while the other is fresh.
    packed.images_on_template = image_archive != nullptr;
    packed.pngs_on_template = png_library != nullptr;
    packing_report progress{report, pictures.bmp.size() + pictures.png.size()};
    packed.images = pack_images(pictures.bmp, image_archive, output.stream(gx00_idx), output.stream(gx00_dat), progress);
    packed.pngs = pack_pngs(pictures.png, png_library, output.stream(pnglib_idx), output.stream(pnglib_dat), progress);
    return packed;
}

pack_summary summary_of(const packed_archives &packed, archive_output &output)
{
    pack_summary summary;
    summary.packed = packed;
    for (int k = 0; k < 4; ++k)
        summary.sizes[k] = output.stream(archive_file(k)).size();
    return summary;
}

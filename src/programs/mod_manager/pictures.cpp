/*
 * Makes thumbnails when they are asked for and keeps the 600 used last. get() looks in made_ and
 * has make() fill what is missing: the game's pictures come from its archives, the others as file
 * bytes from bytes_of(), and all of them end in scaled(). used_ holds the same keys as made_, the
 * latest first, so the two must change together. The images stay owned here: a pointer from get()
 * may be gone after the next get() or clear().
 */
#include "programs/mod_manager/pictures.h"
#include "format/colour.h"
#include "format/file_io.h"
#include "format/input.h"
#include "game/mods.h"
#include "game/records.h"
#include "mod/mod.h"
#include "pack/bmp_reader.h"
#include "pack/game_entries.h"

#include <FL/Fl_PNG_Image.H>

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// The last thumbnails made, kept: some screens of them.
const std::size_t kept = 600;

// Pixels scaled to fit side by side, nearest pixel, the shape kept.
std::unique_ptr<Fl_RGB_Image> scaled(const unsigned char *rgb, int width, int height, int depth, int side)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // Never enlarged, and at least one pixel each way: with side 64, 256 × 128 gives 64 × 32,
    // while 1024 × 8 would give a height of 0.5, cut to 0 and raised to 1.
    double scale = std::min(1.0, double(side) / std::max(width, height));
    int w = std::max(1, int(width * scale)), h = std::max(1, int(height * scale));
    auto *pixels = new unsigned char[std::size_t(w) * std::size_t(h) * 3];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Whole-number division picks the source pixel: from 256 columns to 64, column 63
            // reads column 252. As x stays below w, the result stays below width.
            const unsigned char *from = rgb + (std::size_t(y * height / h) * std::size_t(width) + std::size_t(x * width / w)) *
                                                  std::size_t(depth);
            unsigned char *to = pixels + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            // With fewer than three channels the first is grey and is repeated; an alpha channel
            // is left out.
            to[0] = from[0], to[1] = depth >= 3 ? from[1] : from[0], to[2] = depth >= 3 ? from[2] : from[0];
        }
    auto image = std::make_unique<Fl_RGB_Image>(pixels, w, h, 3);
    image->alloc_array = 1; // the image owns its pixels
    return image;
}

std::unique_ptr<Fl_RGB_Image> thumbnail_of_bmp(const std::vector<unsigned char> &bytes, int side)
{
    rgb_image image;
    std::string problem;
    if (!decode_bmp(bytes.data(), bytes.size(), image, problem))
        return nullptr;
    return scaled(image.rgb.get(), image.width, image.height, 3, side);
}

std::unique_ptr<Fl_RGB_Image> thumbnail_of_png(const std::vector<unsigned char> &bytes, int side)
{
    // FLTK takes no buffer for a file name to open: an empty entry's null data() would
    // send it to fopen(NULL), which crashes on Windows.
    if (bytes.empty())
        return nullptr;
    Fl_PNG_Image png(nullptr, bytes.data(), int(bytes.size()));
    if (png.fail() || png.w() <= 0 || png.h() <= 0 || !png.data() || !png.data()[0])
        return nullptr;
    // scaled() copies the pixels it needs, so png may go at the end of this function. Its depth is
    // passed on because a PNG may be grey or have alpha.
    return scaled(reinterpret_cast<const unsigned char *>(png.data()[0]), png.w(), png.h(), png.d(), side);
}

std::vector<unsigned char> bmp_of(const picture &p)
{
    // The same pixels as unpacking gives, for one decoder of thumbnails.
    std::vector<unsigned char> rgb(std::size_t(p.width) * std::size_t(p.height) * 3);
    // Each pixel is two bytes of words, low byte first, so words must hold 2 × width × height
    // bytes. What comes out is bare RGB triples, without a BMP header, ready for scaled().
    for (std::size_t n = 0; n < rgb.size() / 3; ++n) {
        rgb888 colour = expand_rgb565(read_le16(&p.words[2 * n]));
        rgb[3 * n] = (unsigned char)colour.red, rgb[3 * n + 1] = (unsigned char)colour.green,
                rgb[3 * n + 2] = (unsigned char)colour.blue;
    }
    return rgb;
}

} // namespace

Fl_RGB_Image *thumbnails::get(const picture_source &source, const picture_ref &picture)
{
    key k{source, picture};
    auto found = made_.find(k);
    if (found == made_.end()) {
        // Returned without an entry in made_, so that the picture is made once the game's files
        // may be opened again; a null kept here would last until it was pushed out or cleared.
        if (source.from == picture_source::kind::game && game_let_go_)
            return nullptr;
        // A null from make() is kept as well, so a picture that cannot be read is not tried again
        // at every draw.
        found = made_.emplace(k, make(source, picture)).first;
        // k is not in used_ yet, so the last key there is the one unused for longest and never the
        // new one.
        if (made_.size() > kept) {
            made_.erase(used_.back());
            used_.pop_back();
        }
    } else {
        used_.remove(k);
    }
    used_.push_front(k);
    return found->second.get();
}

void thumbnails::clear()
{
    // mod_read_ must be emptied with the pictures, or the same mod would count as read and show
    // none.
    made_.clear();
    used_.clear();
    mod_read_.clear();
    mod_pictures_.clear();
    game_.reset();
}

void thumbnails::let_go_of_game(bool let_go)
{
    game_let_go_ = let_go;
    if (let_go)
        game_.reset();
}

std::optional<std::vector<unsigned char>> thumbnails::bytes_of(const picture_source &source, const picture_ref &picture)
{
    if (source.from == picture_source::kind::folder) {
        fs::path file = fs::u8path(picture_name(picture) + (picture.archive == mod_archive::gx00 ? ".bmp" : ".png"));
        if (type_of(file) != fs::file_type::regular)
            return std::nullopt;
        input_file in(file);
        std::vector<unsigned char> bytes(std::size_t(in.size()));
        in.read_exactly(bytes.data(), bytes.size());
        return bytes;
    }
    // A mod's pictures are read once, all of them, when the first is shown.
    if (mod_read_ != source.mod) {
        // The name is set before the reading, so a mod that is refused or throws is not read again
        // for each of its pictures: it counts as read, with none. Only one mod's pictures are held
        // at a time.
        mod_pictures_.clear();
        mod_read_ = source.mod;
        fs::path path = mods_folder / fs::u8path(source.mod);
        mod read;
        std::string refusal;
        bool good = false;
        if (type_of(path) == fs::file_type::directory) {
            good = read_mod_folder(path, read, refusal);
        } else if (type_of(path) == fs::file_type::regular) {
            input_file in(path);
            std::vector<unsigned char> zip(std::size_t(in.size()));
            in.read_exactly(zip.data(), zip.size());
            good = read_mod_zip(zip.data(), zip.size(), read, refusal);
        }
        if (good)
            for (mod_picture &p : read.pictures)
                mod_pictures_[{p.archive, std::uint64_t(p.number)}] = std::move(p.bytes);
    }
    auto found = mod_pictures_.find(picture);
    if (found == mod_pictures_.end())
        return std::nullopt;
    return found->second;
}

std::unique_ptr<Fl_RGB_Image> thumbnails::make(const picture_source &source, const picture_ref &picture)
{
    try {
        if (source.from == picture_source::kind::game) {
            // Opened again after each close_files() or let_go_of_game(), but only when a thumbnail
            // is really missing.
            if (!game_) {
                // The same choice as games_own_folder() makes in the model, so that the numbers in
                // the game's row and the thumbnails come from the same files.
                bool kept_originals = true;
                for (const char *name : archive_file_names)
                    kept_originals = kept_originals && type_of(originals_folder / name) == fs::file_type::regular;
                game_ = std::make_unique<game_entries>(kept_originals ? originals_folder : fs::path());
            }
            game_entries &game = *game_;
            if (picture.archive == mod_archive::pnglib) {
                std::optional<std::vector<unsigned char>> bytes = game.png_of(picture.number);
                return bytes ? thumbnail_of_png(*bytes, side) : nullptr;
            }
            // The parameter named picture hides the type of that name, hence the word struct.
            std::optional<struct picture> p = game.image_of(picture.number);
            if (!p)
                return nullptr;
            std::vector<unsigned char> rgb = bmp_of(*p);
            return scaled(rgb.data(), p->width, p->height, 3, side);
        }
        std::optional<std::vector<unsigned char>> bytes = bytes_of(source, picture);
        if (!bytes)
            return nullptr;
        return picture.archive == mod_archive::gx00 ? thumbnail_of_bmp(*bytes, side) : thumbnail_of_png(*bytes, side);
    } catch (...) { // a picture that cannot be read shows as none
        return nullptr;
    }
}

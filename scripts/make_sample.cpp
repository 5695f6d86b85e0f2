// make_sample DIR: draws a few pictures and stores them as a small archive set in DIR:
// gx00.idx/gx00.dat (5-6-5 images, with a hole) and pnglib.idx/pnglib.dat (PNG files
// written with libpng, with a hole and an empty entry). Everything is drawn here, so the
// sample needs no game files.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void put_le32(std::vector<unsigned char> &out, std::int32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(std::uint32_t(value) >> shift));
}

std::uint16_t rgb565(int red5, int green6, int blue5)
{
    return static_cast<std::uint16_t>(red5 << 11 | green6 << 5 | blue5);
}

struct picture {
    int width, height;
    std::vector<std::uint16_t> words;
};

template <class Colour> picture draw(int width, int height, Colour colour)
{
    picture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.words.push_back(colour(x, y));
    return p;
}

// Four bands, each ramping one channel (or all three) over its whole 5-6-5 range.
picture ramps()
{
    return draw(128, 64, [](int x, int y) {
        int band = y / 16, r5 = x * 31 / 127, g6 = x * 63 / 127;
        if (band == 0) return rgb565(r5, 0, 0);
        if (band == 1) return rgb565(0, g6, 0);
        if (band == 2) return rgb565(0, 0, r5);
        return rgb565(r5, g6, r5);
    });
}

// Eight colour bars at the extremes of each channel.
picture colour_bars()
{
    return draw(160, 60, [](int x, int) {
        int bar = 7 - x / 20;
        return rgb565(bar & 4 ? 31 : 0, bar & 2 ? 63 : 0, bar & 1 ? 31 : 0);
    });
}

picture one_pixel_wide()
{
    return draw(1, 48, [](int, int y) { return rgb565(31 - y * 31 / 47, y * 63 / 47, 16); });
}

// Red across, green down, blue along the diagonal.
picture plane()
{
    return draw(96, 96, [](int x, int y) {
        return rgb565(x * 31 / 95, y * 63 / 95, (x + y) * 31 / 190);
    });
}

void write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void write_image_archive(const std::string &dir)
{
    std::vector<picture> pictures = {ramps(), colour_bars(), one_pixel_wide(), plane()};
    std::vector<unsigned char> index, data;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (i == 2) { // a hole: record 2 makes no file
            put_le32(index, 0);
            put_le32(index, 0);
            put_le32(index, 0);
        }
        const picture &p = pictures[i];
        put_le32(index, p.width);
        put_le32(index, p.height);
        put_le32(index, static_cast<std::int32_t>(data.size()));
        for (std::uint16_t word : p.words) {
            data.push_back(static_cast<unsigned char>(word));
            data.push_back(static_cast<unsigned char>(word >> 8));
        }
    }
    write_file(dir + "/gx00.idx", index);
    write_file(dir + "/gx00.dat", data);
}

std::vector<unsigned char> encode_png(int width, int height, int colour_type,
                                      const std::vector<unsigned char> &pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = static_cast<png_uint_32>(colour_type);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<unsigned char> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "make_sample: %s\n", image.message);
        std::exit(1);
    }
    out.resize(size);
    return out;
}

std::vector<unsigned char> rgb_gradient_png()
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pixels.insert(pixels.end(), {(unsigned char)(x * 4), (unsigned char)(y * 4), 128});
    return encode_png(64, 64, PNG_FORMAT_RGB, pixels);
}

std::vector<unsigned char> translucent_disc_png()
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            int dx = x - 24, dy = y - 24;
            unsigned char alpha = dx * dx + dy * dy < 400 ? 255 : 0;
            pixels.insert(pixels.end(), {255, (unsigned char)(y * 5), 0, alpha});
        }
    return encode_png(48, 48, PNG_FORMAT_RGBA, pixels);
}

std::vector<unsigned char> grey_checks_png()
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            pixels.push_back((x / 8 + y / 8) % 2 ? 230 : 40);
    return encode_png(32, 32, PNG_FORMAT_GRAY, pixels);
}

// Slots: 0 the gradient, 1 a hole, 2 the disc, 3 an empty entry (same offset as the next),
// 4 the checks. The data file starts with one spare byte, since offset 0 marks a hole.
void write_png_library(const std::string &dir)
{
    std::vector<std::vector<unsigned char>> files = {rgb_gradient_png(), translucent_disc_png(),
                                                     grey_checks_png()};
    std::vector<unsigned char> index, data = {0};
    auto add = [&](const std::vector<unsigned char> &file) {
        put_le32(index, static_cast<std::int32_t>(data.size()));
        data.insert(data.end(), file.begin(), file.end());
    };
    add(files[0]);
    put_le32(index, 0);
    add(files[1]);
    put_le32(index, static_cast<std::int32_t>(data.size()));
    add(files[2]);
    write_file(dir + "/pnglib.idx", index);
    write_file(dir + "/pnglib.dat", data);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample DIR\n");
        return 2;
    }
    write_image_archive(argv[1]);
    write_png_library(argv[1]);
    // What the listing of a conversion will not show by itself.
    std::puts("Sample: 5 image records (record 2 is a hole: no bmp/00002.bmp) and 5 PNG library slots\n"
              "(slot 1 is a hole: no png/00001.png; slot 3 is an empty entry: png/00003.png is empty).");
    return 0;
}

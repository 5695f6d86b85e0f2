/*
 * Builds a mod's zip wholly in memory: write_mod_zip makes the manifest, queues it and the
 * pictures in an archive over a growing buffer, closes the archive, which does the writing, and
 * copies the buffer out. The entries only point at the manifest text and the pictures' bytes, so
 * both must stay unchanged until the close. Failures that libzip reports are thrown as
 * std::runtime_error.
 */
#include "mod/mod_writer.h"

#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <zip.h>

using ordered_json = nlohmann::ordered_json;

namespace {

// 1 January 2000, 00:00, the time every entry carries, as a DOS date and time: given so,
// never as a time of the clock, which libzip would turn into local time by the time zone.
const zip_uint16_t entry_dos_date = (2000 - 1980) << 9 | 1 << 5 | 1;
const zip_uint16_t entry_dos_time = 0;
// A regular file, rw-r--r--, as made on Unix: what tools that unzip take as a plain file.
const zip_uint32_t entry_attributes = (0100644u << 16);

ordered_json picture_json(const mod_picture &picture)
{
    ordered_json entry;
    entry["archive"] = picture.archive == mod_archive::gx00 ? "gx00" : "pnglib";
    entry["number"] = picture.number;
    entry["file"] = picture_file_name(picture.archive, picture.number);
    // Written as null rather than left out, since the reader refuses a picture without "base".
    entry["base"] = picture.base ? ordered_json(hash_text(*picture.base)) : ordered_json(nullptr);
    // Taken as given, not computed here: it must be the XXH3-64 of picture.bytes or the reader
    // refuses the mod.
    entry["hash"] = hash_text(picture.hash);
    return entry;
}

struct discard_archive {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct free_source {
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};

[[noreturn]] void zip_failed(const std::string &what, zip_error_t *error)
{
    throw std::runtime_error("cannot write the mod's zip: " + what + ": " + zip_error_strerror(error));
}

void add_entry(zip_t *archive, const std::string &name, const void *bytes, std::size_t size, bool deflate)
{
    // The last 0 leaves the bytes with the caller: libzip neither copies nor frees them.
    zip_source_t *source = zip_source_buffer(archive, bytes, size, 0);
    if (!source)
        zip_failed(name, zip_get_error(archive));
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // Only a successful add hands the source to the archive, so here it is still ours to free.
        zip_source_free(source);
        zip_failed(name, zip_get_error(archive));
    }
    zip_uint64_t at = zip_uint64_t(index);
    if (zip_set_file_compression(archive, at, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9) != 0 ||
        zip_file_set_dostime(archive, at, entry_dos_time, entry_dos_date, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, entry_attributes) != 0)
        zip_failed(name, zip_get_error(archive));
}

std::vector<unsigned char> bytes_of(zip_source_t *source)
{
    zip_stat_t stat;
    // The size sets how much is allocated and read, so it must be marked valid first.
    if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || zip_source_open(source) != 0)
        zip_failed("its bytes", zip_source_error(source));
    std::vector<unsigned char> bytes(stat.size);
    zip_int64_t got = zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
    if (got != zip_int64_t(bytes.size()))
        zip_failed("its bytes", zip_source_error(source));
    return bytes;
}

} // namespace

std::string manifest_text(const mod &written)
{
    ordered_json root;
    root["name"] = written.name;
    // Left out when empty; the reader gives "" for a missing key.
    if (!written.version.empty())
        root["version"] = written.version;
    if (!written.author.empty())
        root["author"] = written.author;
    root["pack_assets"] = written.pack_assets;
    root["pictures"] = ordered_json::array();
    for (const mod_picture &picture : written.pictures)
        root["pictures"].push_back(picture_json(picture));
    return root.dump(2) + "\n";
}

std::vector<unsigned char> write_mod_zip(const mod &written)
{
    std::string manifest = manifest_text(written);
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, free_source> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer)
        zip_failed("memory", &error);
    // The archive takes the buffer over when it opens; a reference kept here lets its
    // bytes be read after the archive is closed.
    zip_source_keep(buffer.get());
    // Declared after buffer, so it is discarded first when an exception unwinds.
    std::unique_ptr<zip_t, discard_archive> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
        // Gives back the reference the archive would have taken; buffer's own goes when it is
        // destroyed.
        zip_source_free(buffer.get());
        zip_failed("memory", &error);
    }
    add_entry(archive.get(), "mod.json", manifest.data(), manifest.size(), true);
    // BMP files are deflated; PNG files are stored, as their pixels are deflated already.
    for (const mod_picture &picture : written.pictures)
        add_entry(archive.get(), picture_file_name(picture.archive, picture.number), picture.bytes.data(),
                  picture.bytes.size(), picture.archive == mod_archive::gx00);
    if (zip_close(archive.get()) != 0)
        zip_failed("its entries", zip_get_error(archive.get()));
    // A successful close has freed the archive, so the pointer must not discard it again; after a
    // failed close it still has to.
    archive.release();
    return bytes_of(buffer.get());
}

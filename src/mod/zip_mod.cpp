// A mod in a zip file, read from memory through libzip: nothing is extracted, and no
// name in the zip ever becomes a path.
#include "mod/entries.h"

#include <memory>
#include <string_view>

#include <zip.h>

namespace {

// zip_discard closes the archive without writing anything back, which suits one opened read-only,
// and it frees the source the archive took over.
struct close_archive {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct close_entry {
    void operator()(zip_file_t *entry) const { zip_fclose(entry); }
};
using archive_handle = std::unique_ptr<zip_t, close_archive>;
using entry_handle = std::unique_ptr<zip_file_t, close_entry>;

// The text belongs to the error, so it is copied before zip_error_fini releases it. The error is
// finished afterwards, so call this once, as the last use of it.
std::string error_text(zip_error_t &error)
{
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// A RAR or 7z file given a zip's name is named for what it is, by its signature, rather
// than "not a zip", so that the player knows to re-pack it.
void check_not_rar_or_7z(const unsigned char *bytes, std::size_t size)
{
    const struct {
        std::string_view signature;
        const char *kind;
    } others[] = {{{"Rar!\x1a\x07\x00", 7}, "a RAR file"},     // RAR 4
                  {{"Rar!\x1a\x07\x01\x00", 8}, "a RAR file"}, // RAR 5
                  {{"7z\xbc\xaf\x27\x1c", 6}, "a 7z file"}};
    for (const auto &other : others)
        if (std::string_view(reinterpret_cast<const char *>(bytes), size).substr(0, other.signature.size()) ==
            other.signature)
            refuse(std::string(other.kind) + ": re-pack it as a zip");
}

// Entries are what the central directory says. libzip's check of the local headers
// against it (ZIP_CHECKCONS) is not asked for: it refuses the zips bsdtar writes.
archive_handle open_archive(const unsigned char *bytes, std::size_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes, and it makes no copy of them: the caller's buffer
    // must stay alive and unchanged until the archive is closed.
    zip_source_t *source = zip_source_buffer_create(bytes, size, 0, &error);
    if (!source)
        refuse("cannot read the zip: " + error_text(error));
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // Only a successful open hands the source to the archive. After a failed one it is still
        // ours, and must be freed before refuse leaves the function.
        zip_source_free(source);
        refuse("not a zip file that can be read: " + error_text(error));
    }
    zip_error_fini(&error);
    return archive_handle(archive);
}

zip_stat_t stat_entry(zip_t *archive, std::size_t index)
{
    zip_stat_t stat;
    // libzip flags in valid the fields it could fill in. The callers use these four without
    // looking again, so an entry lacking one is refused here. The message counts from 1: index 0
    // is called entry 1.
    const zip_uint64_t needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & needed) != needed)
        refuse("cannot read the zip's entry " + std::to_string(index + 1) + ": " + zip_strerror(archive));
    return stat;
}

std::vector<mod_entry> list_entries(zip_t *archive)
{
    zip_int64_t count = zip_get_num_entries(archive, 0);
    check_entry_count(std::uint64_t(count));
    std::vector<mod_entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat = stat_entry(archive, std::size_t(i));
        std::string name = stat.name;
        check_entry_name(name, std::size_t(i));
        if (stat.encryption_method != ZIP_EM_NONE)
            refuse(name + " is encrypted");
        // One entry is added for each index, in order, so entries[i] describes the zip's entry i.
        // The reader in read_mod_zip looks names up by that index.
        entries.push_back({name, stat.size});
    }
    return entries;
}

// The method is looked at when an entry is read, not when it is listed, so an entry that nobody
// reads may use another method.
void check_method(zip_t *archive, std::size_t index, const std::string &name)
{
    zip_stat_t stat = stat_entry(archive, index);
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
        refuse(name + " is compressed by method " + std::to_string(stat.comp_method) +
               "; a mod's files must be stored or deflated");
}

// Reads the entry, never more than limit bytes and one: libzip checks the entry's CRC
// once its end is reached.
std::vector<unsigned char> read_entry(zip_t *archive, std::size_t index, const std::string &name,
                                      std::uint64_t limit)
{
    check_method(archive, index, name);
    entry_handle entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        refuse("cannot read " + name + ": " + zip_strerror(archive));
    std::vector<unsigned char> bytes;
    unsigned char block[1 << 16];
    while (true) {
        // Asking for one byte past the limit is what reveals an entry that is too long. With a
        // limit of 70000 the first request is for 65536 bytes and the next for 4465: an honest
        // entry gives 4464 and then 0, a longer one reaches 70001 and is refused. The size is at
        // most limit here, so wanted is not 0 before the end.
        std::uint64_t wanted = std::min<std::uint64_t>(sizeof block, limit + 1 - bytes.size());
        zip_int64_t got = zip_fread(entry.get(), block, wanted);
        if (got < 0)
            refuse("cannot read " + name + ": " + zip_file_strerror(entry.get()));
        if (got == 0)
            break;
        bytes.insert(bytes.end(), block, block + got);
        if (bytes.size() > limit)
            refuse(name + " holds more bytes than the " + std::to_string(limit) + " it declares");
    }
    if (bytes.size() < limit)
        refuse(name + " holds fewer bytes than the " + std::to_string(limit) + " it declares");
    return bytes;
}

} // namespace

bool read_mod_zip(const unsigned char *zip, std::size_t size, mod &result, std::string &refusal)
{
    return catch_refusal(
        [&](mod &read) {
            check_not_rar_or_7z(zip, size);
            archive_handle archive = open_archive(zip, size);
            std::vector<mod_entry> entries = list_entries(archive.get());
            entry_reader reader = [&](std::size_t index, std::uint64_t limit) {
                return read_entry(archive.get(), index, entries[index].name, limit);
            };
            read_mod_entries(entries, reader, read);
        },
        result, refusal);
}

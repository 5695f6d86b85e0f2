// A mod in a folder: its files are read where they are, by the rules of a zip, and a link
// is taken only where it stays inside the folder.
#include "mod/entries.h"
#include "format/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

struct close_file {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

std::string name_in(const fs::path &path, const fs::path &root)
{
    return path.lexically_relative(root).generic_u8string();
}

bool is_inside(const fs::path &path, const fs::path &root)
{
    fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// Where a link leads, refused when that is outside the folder; a link to nothing is held
// to the same, by where it would lead.
void check_link(const fs::path &path, const fs::path &root)
{
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    if (!error)
        target = fs::weakly_canonical(path.parent_path() / target, error);
    if (error)
        refuse("cannot follow the link " + name_in(path, root) + ": " + error.message());
    if (!is_inside(target, root))
        refuse(name_in(path, root) + " is a link that leads outside the mod's folder");
}

mod_entry entry_of(const fs::directory_entry &found, const fs::path &root)
{
    std::error_code error;
    fs::file_status status = found.symlink_status(error);
    if (!error && fs::is_symlink(status)) {
        check_link(found.path(), root);
        status = found.status(error);
        if (status.type() == fs::file_type::not_found) // a link to nothing: listed, never read
            error.clear();
    }
    if (error)
        refuse("cannot read " + name_in(found.path(), root) + ": " + error.message());
    if (fs::is_directory(status))
        return {name_in(found.path(), root) + "/", 0};
    if (!fs::is_regular_file(status))
        return {name_in(found.path(), root), 0};
    std::uintmax_t size = fs::file_size(found.path(), error);
    if (error)
        refuse("cannot read " + name_in(found.path(), root) + ": " + error.message());
    return {name_in(found.path(), root), size};
}

// Every file and folder below root, links not followed into, sorted by name.
std::vector<mod_entry> list_entries(const fs::path &root)
{
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    std::vector<mod_entry> entries;
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        entries.push_back(entry_of(*walk, root));
        check_entry_count(entries.size());
    }
    if (error)
        refuse("cannot read the mod's folder: " + error.message());
    std::sort(entries.begin(), entries.end(),
              [](const mod_entry &a, const mod_entry &b) { return a.name < b.name; });
    return entries;
}

// Reads a file, never more than limit bytes and one: the file may have grown since it was
// measured.
std::vector<unsigned char> read_file(const fs::path &root, const std::string &name, std::uint64_t limit)
{
    fs::path path = root / fs::u8path(name);
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        refuse(name + " is not a regular file");
    std::unique_ptr<std::FILE, close_file> file(open_file(path, "rb"));
    if (!file)
        refuse("cannot read " + name + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char block[1 << 16];
    while (true) {
        std::size_t wanted = std::size_t(std::min<std::uint64_t>(sizeof block, limit + 1 - bytes.size()));
        std::size_t got = std::fread(block, 1, wanted, file.get());
        if (got == 0 && std::ferror(file.get()))
            refuse("cannot read " + name + ": " + std::strerror(errno));
        if (got == 0)
            break;
        bytes.insert(bytes.end(), block, block + got);
        if (bytes.size() > limit)
            refuse(name + " grew past the " + std::to_string(limit) + " bytes it had while it was read");
    }
    if (bytes.size() < limit)
        refuse(name + " shrank below the " + std::to_string(limit) + " bytes it had while it was read");
    return bytes;
}

fs::path folder_root(const fs::path &folder)
{
    std::error_code error;
    fs::path root = fs::canonical(folder, error);
    if (error)
        refuse("cannot read the mod's folder: " + error.message());
    if (!fs::is_directory(root, error))
        refuse("the mod is not a folder");
    return root;
}

} // namespace

bool read_mod_folder(const fs::path &folder, mod &result, std::string &refusal)
{
    return catch_refusal(
        [&](mod &read) {
            fs::path root = folder_root(folder);
            std::vector<mod_entry> entries = list_entries(root);
            entry_reader reader = [&](std::size_t index, std::uint64_t limit) {
                return read_file(root, entries[index].name, limit);
            };
            read_mod_entries(entries, reader, read);
        },
        result, refusal);
}

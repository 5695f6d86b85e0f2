// The mod reader on mods that real zip tools wrote (Info-ZIP's zip, 7-Zip, bsdtar, Python's
// zipfile: tests/mods/make_mods.py, run by the build into MODS_DIR), at the root and in the
// folder players zip, and of pictures alone; on the same mod as a folder, on a table of
// hostile zips, RAR and 7z files and pictures past the most pixels, and on folders with
// links, special files, sizes at their limits and a table of mod.json faults. Expected
// hashes come from xxhsum (Debian's xxhash), expected bytes from the files the tools were
// given, and the order of a zip's entries from Info-ZIP's zipinfo.
#include "mod/mod.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

namespace {

// A file that cannot be opened comes back as an empty vector, not as an exception, so a missing
// fixture shows up later as a failed comparison.
bytes read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first, so callers can name files such as notes/x.txt in folders that do
// not exist yet. Binary mode keeps the text byte for byte, which matters for texts whose hash or
// size counts.
void write_text(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Collects what a shell command prints to its standard output. The command goes through the shell,
// so callers put their paths in single quotes.
std::string command_output(const std::string &command)
{
    std::string output;
    std::FILE *pipe = popen(command.c_str(), "r");
    char block[4096];
    // fread returns 0 at the end of the output. The last block is usually short, so the loop
    // appends just the bytes it got.
    while (std::size_t got = std::fread(block, 1, sizeof block, pipe))
        output.append(block, got);
    // pclose waits for the command and gives its exit status, so a tool that is not installed
    // fails the test here. As this is an EXPECT, whatever was printed is still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// What xxhsum, a program apart from the reader, gives as the XXH3-64 of a file.
std::uint64_t xxhsum_of(const fs::path &path)
{
    // The hash has to be the last word of the line: the text after the last space is read as hex,
    // and stoull stops at the newline. If the command printed nothing, stoull gets an empty string
    // and throws, which fails the test.
    std::string line = command_output("xxhsum -H3 '" + path.string() + "' 2>/dev/null");
    return std::stoull(line.substr(line.rfind(' ') + 1), nullptr, 16);
}

// The process id keeps test runs at the same time apart. Within one run the same name gives the
// same path, emptied again, so two folders needed at once must have different names.
fs::path fresh_folder(const std::string &name)
{
    fs::path folder = fs::temp_directory_path() / (name + "." + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// What one call of the reader left behind: its return value, the mod it filled in and its message.
// Keeping all three lets the checks compare them with each other, such as a refusal with an empty
// mod.
struct reading {
    bool read;
    mod content;
    std::string refusal;
};

reading read_zip_file(const fs::path &path)
{
    bytes zip = read_file(path);
    reading result;
    // The text put here beforehand makes the check on the message mean something: a success has to
    // clear it, since expect_good_mod wants "", and a refusal has to replace it.
    result.refusal = "left from before";
    result.read = read_mod_zip(zip.data(), zip.size(), result.content, result.refusal);
    return result;
}

// The folder counterpart of read_zip_file, with the same text put into the message first, so both
// kinds of reading go through the same checks.
reading read_folder(const fs::path &path)
{
    reading result;
    result.refusal = "left from before";
    result.read = read_mod_folder(path, result.content, result.refusal);
    return result;
}

// Refused, in one line that says why, with nothing read.
void expect_refused(const reading &result, const std::string &why)
{
    EXPECT_FALSE(result.read);
    // Searches for a part of the message, so a table may leave out what varies, such as the hash
    // after "its bytes have hash " or the detail after "cannot read bmp/00012.bmp: ".
    EXPECT_NE(result.refusal.find(why), std::string::npos) << "refusal: " << result.refusal;
    EXPECT_EQ(result.refusal.find('\n'), std::string::npos) << result.refusal;
    // Holds for faults found late too: with wrong_hash.zip the manifest has already been read when
    // the bytes are hashed, and still its name must not be left in the result.
    EXPECT_TRUE(result.content.name.empty());
    EXPECT_TRUE(result.content.pictures.empty());
}

// Holds the paths of the made fixtures and the two full comparisons, one for a mod with a manifest
// and one for pictures alone. Both take their expected bytes from source(), so a change to the
// good mod's pictures needs no change here, but a change to its manifest does.
class mod_reader : public ::testing::Test {
protected:
    const fs::path mods = MODS_DIR;

    // The good mod as a plain folder. Tests that change something work on a copy, because the
    // comparisons read their expected bytes and hashes from here.
    fs::path source() const { return mods / "source"; }

    // The good mod as make_mods.py wrote it, every field and byte, with the files it does
    // not use by their whole names.
    void expect_good_mod(const reading &result,
                         const std::vector<std::string> &unused = {"preview/shot.png", "readme.txt"}) const
    {
        // A failed ASSERT leaves this helper but not the test that called it, so a loop over
        // several zips goes on to the next one.
        ASSERT_TRUE(result.read) << result.refusal;
        EXPECT_EQ(result.refusal, "");
        const mod &read = result.content;
        EXPECT_TRUE(read.has_manifest);
        EXPECT_EQ(read.name, "Blue sky");
        EXPECT_EQ(read.version, "1.1");
        EXPECT_EQ(read.author, "Ann");
        EXPECT_EQ(read.pack_assets, "1.2.0");
        struct expected {
            mod_archive archive;
            int number;
            const char *file;
            std::optional<std::uint64_t> base;
        };
        // The order counts: picture i is compared with row i. With a manifest the same order is
        // wanted from each zip tool and from the folder, whereas pictures alone in a zip come in
        // the order of its entries.
        const expected pictures[] = {{mod_archive::gx00, 7, "bmp/00007.bmp", 0x0123456789abcdefULL},
                                     {mod_archive::gx00, 12, "bmp/00012.bmp", std::nullopt},
                                     {mod_archive::pnglib, 3, "png/00003.png", 0xfedcba9876543210ULL}};
        // An ASSERT, because the loop below indexes three pictures and would run past the end of a
        // shorter list.
        ASSERT_EQ(read.pictures.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(pictures[i].file);
            const mod_picture &picture = read.pictures[i];
            EXPECT_EQ(picture.archive, pictures[i].archive);
            EXPECT_EQ(picture.number, pictures[i].number);
            // Compares optionals, so the picture without a base must have none at all; a base of 0
            // would not match.
            EXPECT_EQ(picture.base, pictures[i].base);
            EXPECT_EQ(picture.hash, xxhsum_of(source() / pictures[i].file));
            EXPECT_EQ(picture.bytes, read_file(source() / pictures[i].file));
        }
        std::vector<std::string> ignored = read.ignored;
        // Zip tools store entries in different orders, so the list is sorted before it is
        // compared. The expected list must therefore be given in byte order, with capitals before
        // small letters: "Sky/readme.txt" before "about.txt".
        std::sort(ignored.begin(), ignored.end());
        EXPECT_EQ(ignored, unused);
    }

    // Pictures alone: the good mod's, in the order given, each with the hash xxhsum gives
    // its file and no base, and nothing else but the files not used.
    void expect_pictures_alone(const reading &result, const std::vector<std::string> &order,
                               const std::vector<std::string> &unused) const
    {
        ASSERT_TRUE(result.read) << result.refusal;
        const mod &read = result.content;
        EXPECT_FALSE(read.has_manifest);
        // The four texts joined are empty exactly when each one is empty, so one check covers them
        // all.
        EXPECT_EQ(read.name + read.version + read.author + read.pack_assets, "");
        ASSERT_EQ(read.pictures.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(order[i]);
            const mod_picture &picture = read.pictures[i];
            // Turns archive and number back into a name, so this checks both fields at once
            // against a name such as bmp/00007.bmp.
            EXPECT_EQ(picture_file_name(picture.archive, picture.number), order[i]);
            EXPECT_EQ(picture.base, std::nullopt);
            EXPECT_EQ(picture.hash, xxhsum_of(source() / order[i]));
            EXPECT_EQ(picture.bytes, read_file(source() / order[i]));
        }
        // Not sorted, unlike in expect_good_mod; the callers here expect a single unused file, so
        // there is no order to settle.
        EXPECT_EQ(read.ignored, unused);
    }
};

// The pictures of a zip in the order Info-ZIP's zipinfo lists them, their folder taken off.
std::vector<std::string> pictures_in_zip(const fs::path &zip, const std::string &folder)
{
    std::vector<std::string> pictures;
    // -Z1 prints the bare names, one to a line, with no header or totals to skip.
    std::string listed = command_output("unzip -Z1 '" + zip.string() + "'");
    // Each pass takes the text up to the next newline and then starts one past it. Text after the
    // last newline would be dropped, but the listing ends each name with one.
    for (std::size_t start = 0, end; (end = listed.find('\n', start)) != std::string::npos; start = end + 1) {
        // Cuts off as many characters as the folder's name has, without comparing them, so the
        // folder given must be the one that holds the whole zip. A name shorter than that would
        // make substr throw.
        std::string name = listed.substr(start, end - start).substr(folder.size());
        // A picture's name has 13 characters: 4 for "bmp/", 5 digits and 4 for the extension. That
        // drops "readme.txt" with 10 and an entry for the folder "bmp/" itself with 4.
        if (name.size() == 13 && (name.compare(0, 4, "bmp/") == 0 || name.compare(0, 4, "png/") == 0))
            pictures.push_back(name);
    }
    return pictures;
}

TEST_F(mod_reader, zips_that_real_tools_wrote_read_whole)
{
    // These are all true zips, 7z.zip included. The 7z.zip under hostile/ is another file, in the
    // 7z format, and is refused.
    for (const char *zip : {"infozip.zip", "python.zip", "python_stored.zip", "7z.zip", "bsdtar.zip"}) {
        SCOPED_TRACE(zip);
        expect_good_mod(read_zip_file(mods / zip));
    }
}

TEST_F(mod_reader, a_zip_of_the_folder_that_holds_the_mod_reads_as_that_folder)
{
    // Unused files keep their whole name in the zip, with "Sky/" in front, even though the
    // pictures are found as if Sky were the root. A loose file beside the folder, about.txt, does
    // not stop that and is listed too.
    const std::vector<std::string> beside = {"Sky/preview/shot.png", "Sky/readme.txt", "about.txt"};
    const std::vector<std::string> alone = {"Sky/preview/shot.png", "Sky/readme.txt"};
    const std::vector<std::string> macos = {"Sky/.DS_Store", "Sky/preview/shot.png", "Sky/readme.txt"};
    // Entries under __MACOSX/ appear in none of these lists, while Sky/.DS_Store does, since it
    // lies in the mod's own folder. Sky_mod.json starts with the folder's name but has no slash
    // after it, so it must count as a loose file and not as Sky's manifest.
    const struct {
        const char *zip;
        std::vector<std::string> unused;
    } cases[] = {
        {"folder_infozip.zip", beside}, {"folder_7z.zip", beside},   {"folder_bsdtar.zip", beside},
        {"folder_python.zip", beside},  {"send_to.zip", alone},      {"macos.zip", macos},
        {"macos_unread.zip", macos}, // __MACOSX/ damaged: never read
        {"folder_lookalike.zip", {"Sky/preview/shot.png", "Sky/readme.txt", "Sky_mod.json"}},
    };
    for (const auto &zip : cases) {
        SCOPED_TRACE(zip.zip);
        expect_good_mod(read_zip_file(mods / zip.zip), zip.unused);
    }
}

// As Windows' "Extract All" leaves a zip of the folder: mods\Sky\Sky\mod.json. And as an
// unzip of macOS's zip leaves it, __MACOSX/ beside.
TEST_F(mod_reader, a_folder_holding_one_folder_reads_as_that_folder)
{
    // Three things lie at the root: Sky, a loose file and __MACOSX. The folder is still unwrapped,
    // so neither of the other two may count as a second folder, and what is in __MACOSX must not
    // show up as unused.
    fs::path folder = fresh_folder("mod_in_folder");
    fs::copy(source(), folder / "Sky", fs::copy_options::recursive);
    write_text(folder / "about.txt", "Blue sky, by Ann.\n");
    write_text(folder / "__MACOSX/Sky/._mod.json", "not the manifest");
    write_text(folder / "__MACOSX/._Sky", "");
    expect_good_mod(read_folder(folder), {"Sky/preview/shot.png", "Sky/readme.txt", "about.txt"});
    fs::remove_all(folder);
}

TEST_F(mod_reader, pictures_alone_read_as_a_mod_with_no_manifest)
{
    // Serves twice: as the set of pictures each zip must hold, and as the exact order expected
    // from a folder.
    const std::vector<std::string> sorted = {"bmp/00007.bmp", "bmp/00012.bmp", "png/00003.png"};
    const struct {
        const char *zip, *folder;
        std::vector<std::string> unused;
    } zips[] = {
        {"pictures_infozip.zip", "", {"readme.txt"}},
        {"pictures_7z.zip", "Sky/", {"Sky/readme.txt"}},
        {"pictures_python.zip", "", {"readme.txt"}},
    };
    for (const auto &zip : zips) {
        SCOPED_TRACE(zip.zip);
        std::vector<std::string> order = pictures_in_zip(mods / zip.zip, zip.folder);
        // Checks the listing itself before it is used as the expected order. Sets leave the order
        // out, so this fails if the names were cut wrongly, not because a tool stored them
        // differently.
        ASSERT_EQ(std::set<std::string>(order.begin(), order.end()),
                  std::set<std::string>(sorted.begin(), sorted.end()));
        expect_pictures_alone(read_zip_file(mods / zip.zip), order, zip.unused);
    }
    // And as folders, at the root and in one folder: in the order of their names.
    for (const std::string inner : {"", "Sky/"}) {
        // With inner empty the copy goes straight into the folder; with "Sky/" it goes one level
        // down, and the unused file is then expected as "Sky/readme.txt".
        SCOPED_TRACE("folder " + inner);
        fs::path folder = fresh_folder("mod_pictures_alone");
        fs::copy(source(), folder / inner, fs::copy_options::recursive);
        // Without mod.json the reader has to take the pictures from their names. The preview goes
        // too, which leaves readme.txt as the one unused file that expect_pictures_alone is told
        // of.
        fs::remove(folder / inner / "mod.json");
        fs::remove_all(folder / inner / "preview");
        expect_pictures_alone(read_folder(folder), sorted, {inner + "readme.txt"});
        fs::remove_all(folder);
    }
}

TEST_F(mod_reader, a_folder_is_not_unwrapped_beside_another_nor_twice)
{
    // Two folders leave it open which one is the mod, and Outer/Sky would need unwrapping twice,
    // with or without a file beside it. In the last two cases a bmp/ or png/ at the root stands
    // beside Sky, and the good mod in Sky is then not looked for.
    const struct {
        std::vector<const char *> folders; // where the good mod goes
        std::vector<const char *> files;   // and files beside
    } cases[] = {
        {{"Sky", "Trees"}, {}},
        {{"Outer/Sky"}, {"readme.txt"}},
        {{"Outer/Sky"}, {}},
        {{"Sky"}, {"bmp/readme.txt"}}, // bmp/ at the root: the root is the mod's
        {{"Sky"}, {"mod.json.txt", "png/"}},
    };
    for (const auto &layout : cases) {
        // Two of the cases share the folder Outer/Sky, so the trace also says whether files lie
        // beside it.
        SCOPED_TRACE(layout.folders[0] + std::string(layout.files.empty() ? "" : " and files"));
        fs::path folder = fresh_folder("mod_no_unwrap");
        for (const char *inner : layout.folders) {
            // fs::copy makes the last folder of its target but not the ones above it, so Outer has
            // to exist before Outer/Sky is filled.
            fs::create_directories(folder / inner);
            fs::copy(source(), folder / inner, fs::copy_options::recursive);
        }
        for (const char *file : layout.files) {
            // A name with a slash at its end stands for an empty folder, which write_text could
            // not make.
            if (std::string(file).back() == '/')
                fs::create_directories(folder / file);
            else
                write_text(folder / file, "x");
        }
        // The good mod is there, deeper down, yet the message is the same as for a mod that holds
        // nothing: what lies in a folder that is not unwrapped is not searched for.
        expect_refused(read_folder(folder), "the mod has no mod.json and no picture");
        fs::remove_all(folder);
    }
}

TEST_F(mod_reader, the_same_mod_as_a_folder_reads_the_same)
{
    expect_good_mod(read_folder(source()));
}

TEST_F(mod_reader, the_most_entries_a_mod_may_hold_read)
{
    reading result = read_zip_file(mods / "most_entries.zip");
    ASSERT_TRUE(result.read) << result.refusal;
    EXPECT_EQ(result.content.pictures.size(), 3u);
    // Four entries are used, mod.json and three pictures, so 65535 - 4 = 65531 are left to be
    // listed. The limit itself is allowed; many_entries.zip is refused for holding more.
    EXPECT_EQ(result.content.ignored.size(), 65535u - 4u);
}

TEST_F(mod_reader, names_that_only_look_like_a_picture_or_a_hostile_name_are_listed)
{
    reading result = read_zip_file(mods / "odd_names.zip");
    ASSERT_TRUE(result.read) << result.refusal;
    EXPECT_EQ(result.content.pictures.size(), 3u);
    // Each name sits next to a rule without breaking it. "..notes.txt" has no part that is just
    // "..", and "ab:c.txt" has two letters before its colon. '~' and the space are the printable
    // neighbours of the control characters. '@' and '`', like '[' and '{', differ by 32 as 'A' and
    // 'a' do, so a sloppy case fold would call them the same name.
    EXPECT_EQ(result.content.ignored,
              (std::vector<std::string>{"..notes.txt", "a/..b/c..txt", "ab:c.txt", "png/00003.bmp", "bmp/00003.png",
                                        "bmp/0007.bmp", "bmp/000070.bmp", "bmp/0000a.bmp", "gfx/00007.bmp",
                                        "bmp/00007.bmp.txt", "bmp/00007_bmp", "read~.txt", "read me.txt", "bmp/00007.bm",
                                        "png/00003.pnf", "bmq/00007.bmp", "mod.json.txt", "[.txt", "{.txt", "@.txt",
                                        "`.txt"}));
}

TEST_F(mod_reader, hostile_zips_are_refused_in_one_line)
{
    // Faults in a name or an entry are told with the whole name, "Sky/" included, while faults
    // against mod.json use the name inside the mod, as mod.json writes it. Entries under __MACOSX/
    // are not read, yet their names, sizes, number and encryption are held to the same rules.
    // 314572800 bytes are 300 MiB, past the limit of 256.
    const struct {
        const char *zip, *why;
    } cases[] = {
        {"dot_dot.zip", "../evil.txt: a name with a '..' part"},
        {"dot_dot_inside.zip", "bmp/../../evil.txt: a name with a '..' part"},
        {"absolute.zip", "/tmp/evil.txt: an absolute name"},
        {"drive.zip", "C:/evil.txt: an absolute name"},
        {"drive_alone.zip", "C:: an absolute name"},
        {"backslash.zip", "bmp\\00007.bmp: a name with a backslash"},
        {"control.zip", "the name of entry 5 holds a control character"},
        {"delete.zip", "the name of entry 5 holds a control character"},
        {"case_z.zip", "za.txt and ZA.TXT differ only in case"},
        {"duplicate.zip", "bmp/00007.bmp is in the mod twice"},
        {"case.zip", "bmp/00007.bmp and BMP/00007.BMP differ only in case"},
        {"no_manifest.zip", "the mod has no mod.json and no picture"},
        {"manifest_beside_folder.zip", "bmp/00007.bmp is listed in mod.json but not in the mod"},
        {"two_folders.zip", "the mod has no mod.json and no picture"},
        {"two_folders_pictures.zip", "the mod has no mod.json and no picture"},
        {"nested.zip", "the mod has no mod.json and no picture"},
        {"nested_pictures.zip", "the mod has no mod.json and no picture"},
        {"folder_dot_dot.zip", "Sky/../evil.txt: a name with a '..' part"},
        {"folder_duplicate.zip", "Sky/bmp/00007.bmp is in the mod twice"},
        {"folder_case.zip", "Sky/bmp/00007.bmp and Sky/BMP/00007.BMP differ only in case"},
        {"folder_backslash.zip", "Sky/bmp\\00007.bmp: a name with a backslash"},
        {"folder_absolute.zip", "/evil.txt: an absolute name"},
        {"folder_drive.zip", "C:/evil.txt: an absolute name"},
        {"folder_unlisted.zip", "bmp/00099.bmp is in the mod but mod.json does not list it"},
        {"folder_wrong_hash.zip", "bmp/00012.bmp: its bytes have hash "},
        {"folder_missing.zip", "png/00003.png is listed in mod.json but not in the mod"},
        {"folder_huge_manifest.zip", "Sky/mod.json is larger than 8 MiB"},
        {"folder_bomb.zip", "Sky/bmp/00007.bmp is larger than 256 MiB (314572800 bytes)"},
        {"macos_dot_dot.zip", "__MACOSX/../evil.txt: a name with a '..' part"},
        {"macos_control.zip", "the name of entry 24 holds a control character"},
        {"macos_case.zip", "__MACOSX/Sky/._mod.json and __MACOSX/SKY/._MOD.JSON differ only in case"},
        {"macos_large.zip", "__MACOSX/._Sky is larger than 256 MiB (314572800 bytes)"},
        {"macos_large_together.zip", "the mod's entries are larger than 1024 MiB together"},
        {"macos_encrypted.zip", "__MACOSX/._Sky is encrypted"},
        {"macos_many_entries.zip", "the mod holds more than 65535 entries"},
        {"broken_manifest.zip", "mod.json is not JSON: parse error"},
        {"huge_manifest.zip", "mod.json is larger than 8 MiB"},
        {"wrong_hash.zip", "bmp/00012.bmp: its bytes have hash "},
        {"missing_picture.zip", "png/00003.png is listed in mod.json but not in the mod"},
        {"unlisted_picture.zip", "bmp/00099.bmp is in the mod but mod.json does not list it"},
        {"misnamed.zip", "\"file\" is bmp/00008.bmp, but its archive and number make it bmp/00007.bmp"},
        {"bzip2.zip", "is compressed by method 12; a mod's files must be stored or deflated"},
        {"empty_name.zip", "entry 5 has no name"},
        {"short_entry.zip", "bmp/00012.bmp holds fewer bytes than the 4210 it declares"},
        {"local_header.zip", "cannot read bmp/00012.bmp: "},
        {"encrypted_control.zip", "the name of entry 1 holds a control character"},
        {"not_a_zip.zip", "not a zip file that can be read: Not a zip archive"},
        {"rar_short.zip", "not a zip file that can be read"}, // a byte short of RAR's signature
        {"encrypted_infozip.zip", " is encrypted"},
        {"encrypted_7z.zip", " is encrypted"},
        {"bomb.zip", "bmp/00007.bmp is larger than 256 MiB (314572800 bytes)"},
        {"lying_bomb.zip", "bmp/00007.bmp holds more bytes than the 3700 it declares"},
        {"large_together.zip", "the mod's entries are larger than 1024 MiB together"},
        {"crc.zip", "cannot read bmp/00012.bmp: CRC error"},
        {"many_entries.zip", "the mod holds more than 65535 entries"},
    };
    for (const auto &hostile : cases) {
        SCOPED_TRACE(hostile.zip);
        expect_refused(read_zip_file(mods / "hostile" / hostile.zip), hostile.why);
    }
}

// The caller names the file: "mods/cool.zip is refused: a RAR file: re-pack it as a zip".
TEST_F(mod_reader, a_rar_or_7z_file_with_a_zip_name_is_named_for_what_it_is)
{
    // Here the whole message is given, not a part of it, because the caller puts its own words in
    // front and the two must read as one sentence.
    const struct {
        const char *zip, *refusal;
    } cases[] = {
        {"7z.zip", "a 7z file: re-pack it as a zip"},         // by 7-Zip
        {"rar4.zip", "a RAR file: re-pack it as a zip"},      // signatures by hand
        {"rar5.zip", "a RAR file: re-pack it as a zip"},
        {"rar4_alone.zip", "a RAR file: re-pack it as a zip"},
    };
    for (const auto &other : cases) {
        SCOPED_TRACE(other.zip);
        reading result = read_zip_file(mods / "hostile" / other.zip);
        expect_refused(result, other.refusal);
        // expect_refused would accept extra text around the message; this equality does not.
        EXPECT_EQ(result.refusal, other.refusal);
    }
}

TEST_F(mod_reader, pictures_of_the_most_pixels_read)
{
    reading result = read_zip_file(mods / "at_bound.zip");
    ASSERT_TRUE(result.read) << result.refusal;
    // The limit is inclusive: 16777216 pixels, as in 4096 x 4096, still read, and the next test
    // starts just above that.
    EXPECT_EQ(result.content.pictures.size(), 15u);
}

// By their headers, before anything decodes them: none of these holds its pixels.
TEST_F(mod_reader, pictures_past_the_most_pixels_are_refused_by_their_headers)
{
    // 16777216 is 4096 x 4096, so 4097 x 4096 = 16781312 is one column too many, and 97 x 172961
    // and 24929 x 673 are both 16777217, a single pixel too many.
    const std::string past = " pixels, more than the 16777216 a mod's picture may have";
    // The far sizes need a product wider than 32 bits: 100000 x 100000 is 10000000000, and 65535 x
    // 65535 = 4294836225 would turn into -131071 in a signed 32-bit number and pass as small. A
    // top-down BMP stores its height as a negative number, but the message must show it as 97.
    const struct {
        const char *zip;
        std::string refusal;
    } cases[] = {
        {"past_os2.zip", "bmp/00007.bmp: 4097 x 4096" + past}, // by ImageMagick
        {"past_bmp3.zip", "bmp/00007.bmp: 4096 x 4097" + past},
        {"past_v4.zip", "bmp/00007.bmp: 4097 x 4096" + past},
        {"past_png.zip", "png/00003.png: 4096 x 4097" + past},
        {"past_one.zip", "bmp/00007.bmp: 97 x 172961" + past}, // headers by hand
        {"past_short.zip", "bmp/00007.bmp: 100000 x 100000" + past},
        {"past_short_png.zip", "png/00003.png: 100000 x 100000" + past},
        {"past_one_top_down.zip", "bmp/00007.bmp: 172961 x 97" + past},
        {"past_os2_one.zip", "bmp/00007.bmp: 24929 x 673" + past},
        {"past_png_one.zip", "png/00003.png: 172961 x 97" + past},
        {"past_far.zip", "bmp/00007.bmp: 100000 x 100000" + past},
        {"past_far_os2.zip", "bmp/00007.bmp: 65535 x 65535" + past},
        {"past_far_v5.zip", "bmp/00007.bmp: 100000 x 100000" + past},
        {"past_far_png.zip", "png/00003.png: 100000 x 100000" + past},
        {"past_in_folder.zip", "png/00003.png: 100000 x 100000" + past},
        {"past_listed.zip", "bmp/00012.bmp: 100000 x 100000" + past},
    };
    for (const auto &picture : cases) {
        SCOPED_TRACE(picture.zip);
        reading result = read_zip_file(mods / "hostile" / picture.zip);
        expect_refused(result, picture.refusal);
        // Equality, so that width and height are checked in their right order and nothing else is
        // added to the message.
        EXPECT_EQ(result.refusal, picture.refusal);
    }
}

TEST_F(mod_reader, the_listed_hash_that_does_not_match_is_named_with_the_hash_of_the_bytes)
{
    reading result = read_zip_file(mods / "hostile" / "wrong_hash.zip");
    char expected[128];
    // %016llx keeps leading zeros, so the hash has the 16 digits that mod.json uses. The cast is
    // there because std::uint64_t is not unsigned long long on every platform, and the format
    // needs that type.
    std::snprintf(expected, sizeof expected, "bmp/00012.bmp: its bytes have hash %016llx, mod.json says 0000000000000000",
                  static_cast<unsigned long long>(xxhsum_of(source() / "bmp/00012.bmp")));
    EXPECT_EQ(result.refusal, expected);
}

// A copy of the good mod's folder to change.
fs::path copy_of_source(const fs::path &source, const std::string &name)
{
    fs::path folder = fresh_folder(name);
    // The target exists already, so the recursive copy puts the contents of source straight into
    // it, with mod.json at its root.
    fs::copy(source, folder, fs::copy_options::recursive);
    return folder;
}

TEST_F(mod_reader, a_link_inside_the_folder_is_followed_and_one_outside_refused)
{
    fs::path folder = copy_of_source(source(), "mod_links");
    // bmp/00012.bmp as a link to its bytes kept elsewhere in the folder.
    fs::create_directories(folder / "kept");
    fs::rename(folder / "bmp/00012.bmp", folder / "kept/12.bin");
    // A relative link is followed from the folder it lies in: from bmp/, "../kept/12.bin" leads to
    // kept/12.bin, still inside the mod.
    fs::create_symlink("../kept/12.bin", folder / "bmp/00012.bmp");
    // And a link to nothing that would stay inside: no picture, so only listed.
    fs::create_symlink("gone.png", folder / "preview/nothing.png");
    reading inside = read_folder(folder);
    ASSERT_TRUE(inside.read) << inside.refusal;
    // Index 1 is bmp/00012.bmp, the second picture of the good mod. Its bytes must be those behind
    // the link, not the text of the link.
    EXPECT_EQ(inside.content.pictures[1].bytes, read_file(source() / "bmp/00012.bmp"));
    // The link's target is a file of the mod as well, so kept/12.bin is listed as unused although
    // its bytes were read as a picture. The list is compared unsorted: a folder's names are
    // expected in order.
    EXPECT_EQ(inside.content.ignored,
              (std::vector<std::string>{"kept/12.bin", "preview/nothing.png", "preview/shot.png", "readme.txt"}));

    fs::path outside = fresh_folder("mod_links_outside");
    fs::copy_file(source() / "bmp/00012.bmp", outside / "12.bin");
    // Where a link leads matters even if nothing needs it: readme.txt would just be listed,
    // "extra" leads to a folder and "nothing" to a file that does not exist, and all are refused.
    // "loop" points to itself, so it can be neither inside nor outside and gets the system's own
    // error.
    const struct {
        const char *link;
        fs::path target;
        const char *why;
    } cases[] = {
        {"bmp/00012.bmp", outside / "12.bin", "bmp/00012.bmp is a link that leads outside the mod's folder"},
        {"readme.txt", "/etc/hostname", "readme.txt is a link that leads outside the mod's folder"},
        {"extra", outside, "extra is a link that leads outside the mod's folder"},
        {"nothing", "../../no-such-file", "nothing is a link that leads outside the mod's folder"},
        {"loop", "loop", "cannot follow the link loop: Too many levels of symbolic links"},
    };
    for (const auto &link : cases) {
        SCOPED_TRACE(link.link);
        fs::path changed = copy_of_source(source(), "mod_link_case");
        // create_symlink fails if the name is taken, so the file goes first. For names that are
        // not in the mod, such as "extra", remove does nothing.
        fs::remove(changed / link.link);
        fs::create_symlink(link.target, changed / link.link);
        expect_refused(read_folder(changed), link.why);
        // remove_all deletes the links themselves and does not follow them, so the targets outside
        // stay, and the next case can use them.
        fs::remove_all(changed);
    }
    fs::remove_all(folder);
    fs::remove_all(outside);
}

TEST_F(mod_reader, a_picture_or_manifest_that_is_no_regular_file_is_refused)
{
    for (const char *name : {"png/00003.png", "mod.json"}) {
        SCOPED_TRACE(name);
        fs::path folder = copy_of_source(source(), "mod_fifo");
        fs::remove(folder / name);
        // Opening a pipe to read it waits until someone writes, and here nobody does. The reader
        // must look at the type of the file before it opens it, or this test would hang.
        ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0);
        expect_refused(read_folder(folder), std::string(name) + " is not a regular file");
        fs::remove_all(folder);
    }
}

// A folder's names come from its file system, and keep the rules of a zip's.
TEST_F(mod_reader, names_in_a_folder_that_no_mod_may_hold_are_refused)
{
    // A line break in a name must not reach the message, since expect_refused wants one line; the
    // message for control characters is therefore checked without the name. A backslash is an
    // ordinary character in a file name on Linux, so such a file can really be made.
    const struct {
        const char *file, *why;
    } cases[] = {
        {"notes/read\nme.txt", "holds a control character"},
        {"zz\x7f.txt", "holds a control character"},
        {"notes\\x.txt", "notes\\x.txt: a name with a backslash"},
    };
    for (const auto &named : cases) {
        SCOPED_TRACE(named.why);
        fs::path folder = copy_of_source(source(), "mod_folder_names");
        write_text(folder / named.file, "x");
        expect_refused(read_folder(folder), named.why);
        fs::remove_all(folder);
    }
}

// Bytes of every file below a folder.
std::uintmax_t bytes_below(const fs::path &folder)
{
    // Counts mod.json and the unused files along with the pictures, as the limit on the whole mod
    // does.
    std::uintmax_t total = 0;
    for (const fs::directory_entry &found : fs::recursive_directory_iterator(folder))
        if (found.is_regular_file())
            total += found.file_size();
    return total;
}

TEST_F(mod_reader, sizes_are_refused_past_their_limits_before_anything_is_read)
{
    const std::uintmax_t gib = mod_limits::total_bytes, mib256 = mod_limits::entry_bytes;
    // Measured instead of written down, so the case that lands exactly on the limit stays exact
    // when the good mod's files change.
    const std::uintmax_t rest = bytes_below(source()); // what the good mod holds besides
    // Three files of 256 MiB, one of 256 MiB - rest and the good mod's own rest make exactly 1024
    // MiB, which reads; one byte more is refused. No file in those two cases is past the limit for
    // a single entry, so the total alone decides. The other cases go one byte past a single limit,
    // such as 8388609 for a manifest of at most 8 MiB.
    const struct {
        std::vector<std::pair<const char *, std::uintmax_t>> files; // added, sparse
        const char *why;                                            // nullptr: reads
    } cases[] = {
        {{{"notes/0.txt", mib256}, {"notes/1.txt", mib256}, {"notes/2.txt", mib256}, {"notes/3.txt", mib256 - rest}},
         nullptr},
        {{{"notes/0.txt", mib256}, {"notes/1.txt", mib256}, {"notes/2.txt", mib256}, {"notes/3.txt", mib256 - rest + 1}},
         "the mod's entries are larger than 1024 MiB together"},
        {{{"notes/0.txt", mib256 + 1}}, "notes/0.txt is larger than 256 MiB (268435457 bytes)"},
        {{{"bmp/00012.bmp", mib256 + 1}}, "bmp/00012.bmp is larger than 256 MiB (268435457 bytes)"},
        {{{"mod.json", mod_limits::manifest_bytes + 1}}, "mod.json is larger than 8 MiB (8388609 bytes)"},
    };
    // The sums in the table rest on four entries of the largest size filling a mod. If the limits
    // change, this fails first and points to the table.
    ASSERT_EQ(gib, 4 * mib256);
    for (const auto &sized : cases) {
        SCOPED_TRACE(sized.why ? sized.why : "reads");
        fs::path folder = copy_of_source(source(), "mod_sizes");
        for (const auto &[name, size] : sized.files) {
            fs::create_directories((folder / name).parent_path());
            // resize_file needs a file that exists. Opening for appending creates a missing one
            // and leaves the bytes of one that is there, such as mod.json or bmp/00012.bmp.
            std::ofstream(folder / name, std::ios::app).close();
            fs::resize_file(folder / name, size); // sparse: no disk, no time
        }
        reading result = read_folder(folder);
        if (sized.why)
            expect_refused(result, sized.why);
        else
            EXPECT_TRUE(result.read) << result.refusal;
        fs::remove_all(folder);
    }
}

// A mod.json of exactly the most bytes a mod.json may have reads.
TEST_F(mod_reader, a_manifest_of_the_most_bytes_reads)
{
    fs::path folder = copy_of_source(source(), "mod_manifest_size");
    bytes text = read_file(folder / "mod.json");
    // The spaces go in before the last two bytes, so the object is still closed after them and
    // JSON ignores them. The text grows by just what it lacks, to exactly the limit; one byte more
    // is refused in the test of the sizes.
    text.insert(text.end() - 2, mod_limits::manifest_bytes - text.size(), ' ');
    // The stream is a temporary and is closed at the end of this statement, so the size checked
    // next is that of the whole file.
    std::ofstream(folder / "mod.json", std::ios::binary).write(reinterpret_cast<const char *>(text.data()), text.size());
    ASSERT_EQ(fs::file_size(folder / "mod.json"), mod_limits::manifest_bytes);
    // Compares the whole mod, as the padding must change nothing in what is read.
    expect_good_mod(read_folder(folder));
    fs::remove_all(folder);
}

// mod.json texts in a folder holding bmp/00007.bmp; $H stands for its hash.
class manifest_cases : public mod_reader {
protected:
    // Writes the text as mod.json beside the picture and reads the folder. It takes the text by
    // value because it fills in the hash there.
    reading read_with(std::string text)
    {
        // Searches from the start again after each replacement. This ends because the hash is made
        // of hex digits and can never bring in a new "$H".
        for (std::size_t at; (at = text.find("$H")) != std::string::npos;)
            text.replace(at, 2, hash);
        write_text(folder / "mod.json", text);
        return read_folder(folder);
    }
    // Runs before each test of this class, so a test may rename or add files without touching the
    // next one's folder.
    void SetUp() override
    {
        folder = fresh_folder("mod_manifest");
        fs::create_directories(folder / "bmp");
        fs::copy_file(source() / "bmp/00007.bmp", folder / "bmp/00007.bmp");
        // 16 hex digits and the closing zero byte.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx",
                      static_cast<unsigned long long>(xxhsum_of(folder / "bmp/00007.bmp")));
        hash = text;
    }
    // Also runs after a failed ASSERT has left the test early, so the folder does not stay behind.
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    std::string hash;
};

// Puts a manifest together from its head and the inside of its list of pictures. The list takes
// raw text, so a caller can pass two pictures with a comma between them, or something that is no
// picture, such as 7. The head must not be empty, because a comma follows it.
std::string with_picture(const std::string &picture, const std::string &head = R"("name": "N", "pack_assets": "1.2.0")")
{
    return "{" + head + R"(, "pictures": [)" + picture + "]}";
}

// A picture that reads, and the base that picture_with changes one field at a time; "$H" stays in
// it until read_with puts the hash there.
const std::string good_picture = R"({"archive": "gx00", "number": 7, "file": "bmp/00007.bmp", "base": null, "hash": "$H"})";

TEST_F(manifest_cases, manifests_that_keep_to_the_format_read)
{
    // Depth is counted with the root as 1. Inside a picture, the root, the list and the picture
    // make 3, and the five lists of "x" bring it to 8. At the top, the root and the seven lists of
    // "extra" make 8 as well. The third text has a name of 200 bytes, the longest allowed, and an
    // author outside ASCII.
    const std::string readable[] = {
        with_picture(good_picture),
        // Keys it does not know, nested as deep as may be (8 levels with the root).
        with_picture(R"({"archive": "gx00", "number": 7, "file": "bmp/00007.bmp", "base": null, "hash": "$H", "x": [[[[[1]]]]]})",
                     R"("name": "N", "pack_assets": "1", "extra": [[[[[[[]]]]]]])"),
        // Text fields at their longest.
        with_picture(good_picture, R"("name": ")" + std::string(200, 'n') + R"(", "pack_assets": "1", "author": "é")"),
    };
    for (const std::string &text : readable) {
        SCOPED_TRACE(text.substr(0, 120));
        reading result = read_with(text);
        ASSERT_TRUE(result.read) << result.refusal;
        EXPECT_EQ(result.content.pictures.size(), 1u);
        // The folder holds mod.json and the one picture, so nothing may be left over; keys the
        // reader does not know are passed over without being reported here.
        EXPECT_TRUE(result.content.ignored.empty());
    }
}

TEST_F(manifest_cases, numbers_at_both_ends_of_their_range_read)
{
    // A picture's file name must agree with its number, so the file has to carry the number being
    // tested.
    fs::rename(folder / "bmp/00007.bmp", folder / "bmp/99999.bmp");
    fs::create_directories(folder / "png");
    // A copy with the same bytes, so the one hash behind "$H" is right for both pictures.
    fs::copy_file(folder / "bmp/99999.bmp", folder / "png/00000.png");
    reading result = read_with(with_picture(
        R"({"archive": "gx00", "number": 99999, "file": "bmp/99999.bmp", "base": "0000000000000000", "hash": "$H"},
           {"archive": "pnglib", "number": 0, "file": "png/00000.png", "base": "ffffffffffffffff", "hash": "$H"})"));
    ASSERT_TRUE(result.read) << result.refusal;
    ASSERT_EQ(result.content.pictures.size(), 2u);
    EXPECT_EQ(result.content.pictures[0].number, 99999);
    EXPECT_EQ(result.content.pictures[0].archive, mod_archive::gx00);
    // A base of all zeros is a real value. An optional with nothing in it is not equal to 0, so
    // this fails if the reader takes zero for null.
    EXPECT_EQ(result.content.pictures[0].base, 0u);
    EXPECT_EQ(result.content.pictures[1].number, 0);
    EXPECT_EQ(result.content.pictures[1].archive, mod_archive::pnglib);
    // All 64 bits set: this would fail if the digits were read into a signed or a narrower number.
    EXPECT_EQ(result.content.pictures[1].base, 0xffffffffffffffffULL);
    // The head used here names neither version nor author; both may be left out and then stay
    // empty.
    EXPECT_TRUE(result.content.version.empty());
    EXPECT_TRUE(result.content.author.empty());
}

TEST_F(manifest_cases, manifests_that_are_not_what_they_say_are_refused)
{
    const std::string head = R"("name": "N", "pack_assets": "1.2.0")";
    // Gives good_picture with one value replaced. For "number" the text up to the value is 6
    // letters, two quotes, a colon and a space, hence the + 4; the old value ends at the next
    // comma or brace. The new value goes in as raw JSON, so it can have the wrong type or bring a
    // second key with it.
    auto picture_with = [](const std::string &field, const std::string &value) {
        std::string picture = good_picture;
        std::size_t at = picture.find("\"" + field + "\": ");
        std::size_t start = at + field.size() + 4;
        std::size_t end = picture.find_first_of(",}", start);
        return picture.substr(0, start) + value + picture.substr(end);
    };
    // Many rows miss a rule by one step: a name of 201 bytes, number 100000, a base of 15 digits,
    // a hash of 17. 18446744073709551615 would become -1 in a signed 64-bit number, 7.0 is a
    // fraction to JSON though its value is whole, and "0x23456789abcdef" has 16 characters of
    // which one is no hex digit. The last two rows nest eight levels below the root, which makes
    // 9.
    const struct {
        std::string text, why;
    } cases[] = {
        {"[]", "mod.json is not an object"},
        {R"({"name": "N", "pack_assets": "1", "pictures": [],})", "mod.json is not JSON: parse error"},
        {"{\"name\": \"N\xff\"}", "mod.json is not JSON: parse error"},
        {with_picture(good_picture, R"("pack_assets": "1")"), "mod.json has no \"name\""},
        {with_picture(good_picture, R"("name": "", "pack_assets": "1")"), "mod.json: \"name\" is empty"},
        {with_picture(good_picture, R"("name": 42, "pack_assets": "1")"), "mod.json: \"name\" is not text"},
        {with_picture(good_picture, R"("name": "a\u0007b", "pack_assets": "1")"), "\"name\" holds a control character"},
        {with_picture(good_picture, R"("name": ")" + std::string(201, 'n') + R"(", "pack_assets": "1")"),
         "mod.json: \"name\" is longer than 200 bytes"},
        {with_picture(good_picture, R"("name": "N")"), "mod.json has no \"pack_assets\""},
        {with_picture(good_picture, R"("name": "N", "pack_assets": "1", "version": 2)"), "\"version\" is not text"},
        {with_picture(good_picture, R"("name": "N", "pack_assets": "1", "author": null)"), "\"author\" is not text"},
        {"{" + head + "}", "mod.json has no \"pictures\""},
        {"{" + head + R"(, "pictures": {}})", "mod.json: \"pictures\" is not a list"},
        {"{" + head + R"(, "pictures": []})", "mod.json lists no picture"},
        {with_picture("7"), "mod.json: picture 1 is not an object"},
        {with_picture(picture_with("archive", R"("gx01")")), R"(picture 1: "archive" is neither "gx00" nor "pnglib")"},
        {with_picture(picture_with("archive", "0")), R"(picture 1: "archive" is not text)"},
        {with_picture(picture_with("number", "-1")), R"("number" is not a whole number from 0 to 99999)"},
        {with_picture(picture_with("number", "100000")), R"("number" is not a whole number from 0 to 99999)"},
        {with_picture(picture_with("number", "7.0")), R"("number" is not a whole number from 0 to 99999)"},
        {with_picture(picture_with("number", R"("7")")), R"("number" is not a whole number from 0 to 99999)"},
        {with_picture(picture_with("number", "18446744073709551615")), R"("number" is not a whole number)"},
        {with_picture(picture_with("file", R"("bmp/7.bmp")")), R"("file" is bmp/7.bmp, but its archive and number make it bmp/00007.bmp)"},
        {with_picture(picture_with("archive", R"("pnglib")")), R"(but its archive and number make it png/00007.png)"},
        {with_picture(picture_with("base", R"("0123456789ABCDEF")")), R"(picture 1: "base" is not 16 lowercase hex digits)"},
        {with_picture(picture_with("base", R"("0123456789abcde")")), R"("base" is not 16 lowercase hex digits)"},
        {with_picture(picture_with("base", "12")), R"("base" is not text)"},
        {with_picture(picture_with("hash", R"("$H0")")), R"("hash" is not 16 lowercase hex digits)"},
        {with_picture(picture_with("hash", R"("0x23456789abcdef")")), R"("hash" is not 16 lowercase hex digits)"},
        {with_picture(R"({"archive": "gx00", "number": 7, "file": "bmp/00007.bmp", "hash": "$H"})"), R"(picture 1 has no "base")"},
        {with_picture(R"({"archive": "gx00", "number": 7, "file": "bmp/00007.bmp", "base": null})"), R"(picture 1 has no "hash")"},
        {with_picture(R"({"number": 7, "file": "bmp/00007.bmp", "base": null, "hash": "$H"})"), R"(picture 1 has no "archive")"},
        {with_picture(R"({"archive": "gx00", "file": "bmp/00007.bmp", "base": null, "hash": "$H"})"), R"(picture 1 has no "number")"},
        {with_picture(R"({"archive": "gx00", "number": 7, "base": null, "hash": "$H"})"), R"(picture 1 has no "file")"},
        {with_picture(good_picture + "," + good_picture), "mod.json lists bmp/00007.bmp twice"},
        {with_picture(picture_with("hash", R"("$H", "hash": "$H")")), "mod.json has a key twice in one object: hash"},
        {with_picture(good_picture, head + R"(, "x": [[[[[[[[]]]]]]]])"), "mod.json nests deeper than 8 levels"},
        {with_picture(good_picture, head + R"(, "x": {"y": {"z": {"a": {"b": {"c": {"d": {"e": {}}}}}}}})"),
         "mod.json nests deeper than 8 levels"},
    };
    for (const auto &bad : cases) {
        // The text is cut at 160 characters to keep the trace short, as one row holds a name of
        // 201 letters.
        SCOPED_TRACE(bad.text.substr(0, 160));
        // Most of these texts have a valid name, and expect_refused wants the name empty, so a
        // fault found late in the list of pictures must still leave nothing behind.
        expect_refused(read_with(bad.text), bad.why);
    }
}

} // namespace

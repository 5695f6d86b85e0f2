/*
 * Builds the sample game's folder for a test by running the sample maker and then the unpacker,
 * and reads back what such runs leave on disk. The constructor keeps the archive files in
 * originals, so a test can later compare archives_in() with them. edit() changes only files under
 * bmp/ and png/, so the archives stay as they were until something else writes them. unpacked()
 * works on a copy in a scratch folder of its own and returns the same kind of tree as
 * pictures_of(), so the two can be compared directly.
 */
#include "game_folder.h"

#include <gtest/gtest.h>

#include <cstdio>

const char *const archive_names[4] = {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"};
const bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::map<std::string, bytes> archives_in(const fs::path &folder)
{
    std::map<std::string, bytes> files;
    for (const char *name : archive_names)
        if (is_there(folder / name))
            files[name] = read_file(folder / name);
    return files;
}

std::string bytes_of(const bytes &content)
{
    return std::string(content.begin(), content.end());
}

bytes as_bytes(const std::string &text)
{
    return bytes(text.begin(), text.end());
}

bool is_there(const fs::path &path)
{
    // With an error code passed, a failed lookup gives a status that exists() takes as absent,
    // instead of throwing.
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

game_folder::game_folder()
{
    EXPECT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + dir.path().string() + "' >/dev/null").c_str()), 0);
    fs::create_directory(dir / "bmp");
    fs::create_directory(dir / "png");
    EXPECT_EQ(run_unpacker(dir.path()).exit_status, 0);
    originals = archives_in(dir.path());
}

void game_folder::edit()
{
    write_file(dir / "bmp" / "00001.bmp", bmp_of_words(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}));
    write_file(dir / "bmp" / "00004.bmp", bmp_of_words(1, 1, {0xF800}));
    write_file(dir / "png" / "00002.png", png_signature + bytes{'r', 'e', 'p'});
    write_file(dir / "png" / "00006.png", png_signature + bytes{'n', 'e', 'w'});
}

tree unpacked(const fs::path &archives)
{
    scratch_dir again;
    for (const char *name : archive_names)
        fs::copy_file(archives / name, again / name);
    fs::create_directory(again / "bmp");
    fs::create_directory(again / "png");
    EXPECT_EQ(run_unpacker(again.path()).exit_status, 0);
    return pictures_of(again.path());
}

tree pictures_of(const fs::path &game)
{
    tree pictures = snapshot(game / "bmp");
    // The prefix keeps the two folders apart in one tree: bmp/00001.bmp is keyed 00001.bmp,
    // png/00002.png is keyed png/00002.png.
    for (const auto &[name, content] : snapshot(game / "png"))
        pictures["png/" + name] = content;
    return pictures;
}

std::string command_output(const std::string &command)
{
    std::string output;
    std::FILE *pipe = popen(command.c_str(), "r");
    char block[4096];
    while (std::size_t got = std::fread(block, 1, sizeof block, pipe))
        output.append(block, got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

std::string quoted(const fs::path &path)
{
    return "'" + path.string() + "'";
}

std::string xxhsum_of(const bytes &content)
{
    scratch_dir dir;
    write_file(dir / "bytes", content);
    std::string line = command_output("xxhsum -H3 " + quoted(dir / "bytes"));
    // The digits are taken from after the line's last space; the length of 16 leaves out the
    // newline.
    return line.substr(line.rfind(' ') + 1, 16);
}

// Reading a mod: pictures someone else made for the game, in a .zip or a folder, with a
// manifest that says what each one replaces. A mod is a stranger's input: this reader
// writes nothing anywhere, never forms a path from a name the mod gives, bounds every size
// before it reads, and checks every hash the manifest claims before it hands a picture on.
// It is the only code that reads zip files.
//
// A mod is a zip file, or a folder, holding
//   mod.json        the manifest, UTF-8 JSON, at most 8 MiB;
//   bmp/NNNNN.bmp   pictures for the image archive (gx00), NNNNN five decimal digits;
//   png/NNNNN.png   pictures for the PNG library (pnglib).
// Any other file (a readme, a preview) is not used, and is listed so that the caller can
// say so in one warning line; folders (zip entries whose names end in '/') are not listed.
//
// As players zip a mod: by zipping the folder that holds it. A root that holds no mod.json,
// no bmp/ and no png/, and exactly one folder, is read as if that folder were the root
// ("Sky/mod.json" as "mod.json"), once: a folder in that folder is not unwrapped again.
// Files beside the folder are listed as not used, and every name listed is the whole name
// the zip or the folder gives ("readme.txt", "Sky/notes.txt"). macOS's Finder adds
// __MACOSX/ at the root (its "._name" files): what is under it is never read nor listed.
// Every check of names, of sizes and of the count of entries is on the whole names of
// every entry, __MACOSX/ and the files beside the folder too, before the folder is taken
// off; and the names inside the folder keep the rules of names at the root.
//
// Pictures alone, bmp/ and png/ named as above with no mod.json, at the root or in its one
// folder, are a mod too (has_manifest false): it has no name, version, author, pack_assets
// nor bases, and the hash of each picture is computed, since there is none to check. Its
// pictures are in the order the mod holds them.
//
// mod.json is one object; keys it does not know are skipped, a key twice in one object is
// refused (JSON readers differ on which one wins), and nothing nests deeper than 8 levels:
//   {
//     "name": "Blue sky",               text, required, not empty
//     "version": "1.1",                 text, optional
//     "author": "Ann",                  text, optional
//     "pack_assets": "1.2.0",           text, required: the version that made the mod
//     "pictures": [                     at least one, each (archive, number) once
//       {"archive": "gx00",             "gx00" or "pnglib"
//        "number": 7,                   integer 0 to 99999
//        "file": "bmp/00007.bmp",       the picture's name, which must be the one its
//                                       archive and number give (png/00003.png for
//                                       pnglib 3)
//        "base": "0123456789abcdef",    XXH3-64 of the game's entry it replaces, 16
//                                       lowercase hex digits, or null for a number the
//                                       game does not have (parsed, not checked here)
//        "hash": "fedcba9876543210"}    XXH3-64 of the picture file's bytes, 16 lowercase
//     ]                                 hex digits, checked against them
//   }
// Text fields are at most 200 bytes and hold no control characters, since messages show
// them on one line.
//
// Refused, each with a one-line reason and nothing read past the limit:
//   - a RAR or 7z file (by its signature) given a zip's name: "a RAR file: re-pack it as a
//     zip" (the caller names the file);
//   - more than 65,535 entries (the most a zip holds without its 64-bit extension, some
//     nine times the pictures of a whole game of 7,000);
//   - an entry larger than its limit (mod.json 8 MiB, any other 256 MiB) or all of them
//     together larger than 1 GiB, by the size they declare and again by the bytes that
//     come when read (a zip bomb): every picture read is held in memory at once;
//   - encrypted entries; mod.json or a picture compressed other than stored or deflated
//     (which every build of the reader takes, so a mod reads the same everywhere);
//   - an empty name, a name with a ".." part, an absolute name ("/a", "C:a"), a backslash
//     or a control character; two entries of one name, or of names equal but for case
//     (one file where case is not told apart);
//   - a picture of more than 16,777,216 pixels (4096 x 4096) by the width and height its
//     header gives (a BMP's info header of any size, an OS/2 one's 16-bit sizes; a PNG's
//     IHDR), before it is decoded: a BMP of one bit a pixel holds the 715 million pixels
//     the packer takes at most in 85 MiB, which deflate to under 100 KB, and decoding it
//     takes 3 bytes a pixel and the archive's 2 more, 3.3 GiB. The game's largest pictures
//     are 1024 x 768, under a twentieth of the bound, so one drawn at four times their size
//     (4096 x 3072) still reads, and a picture decoded costs at most 80 MiB. PNG files are
//     stored byte for byte and never decoded by pack_assets, but the game decodes them, so
//     they keep the same bound. A header that gives no size (too short, not "BM", not the
//     PNG signature and IHDR) is left to the picture's decoder, which decodes no picture
//     without one;
//   - neither mod.json nor a picture; a mod.json that is not what it says: bad JSON, a
//     field missing or of the wrong type or range, a file name that disagrees with its
//     archive and number, a listed picture missing, a picture whose bytes do not have the
//     listed hash;
//   - a picture (bmp/NNNNN.bmp, png/NNNNN.png) that mod.json does not list: a player who
//     unzipped it by hand would get it and the installer would not, so the two disagree;
//   - in a folder, a link that leads outside the folder (a link to nothing too, by where it
//     would lead), or a picture or mod.json that is not a regular file. Links to folders
//     are not followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

enum class mod_archive { gx00, pnglib };

struct mod_picture {
    mod_archive archive = mod_archive::gx00;
    int number = 0;
    std::optional<std::uint64_t> base; // none for a number the game does not have, and
                                       // in pictures alone
    std::uint64_t hash = 0;            // of bytes: mod.json's, checked, or for pictures
                                       // alone computed
    std::vector<unsigned char> bytes;  // the picture file, BMP or PNG as its name says
};

struct mod {
    bool has_manifest = true;          // false for pictures alone: no name, version,
                                       // author, pack_assets nor bases, so nothing to
                                       // check against the game
    std::string name, version, author; // version and author "" when not given
    std::string pack_assets;           // the version of pack_assets that made it
    std::vector<mod_picture> pictures; // in the order mod.json lists them (pictures
                                       // alone: the mod holds them)
    std::vector<std::string> ignored;  // entries not used, in the order the mod holds them
};

// The limits above, in one place.
struct mod_limits {
    static constexpr std::uint64_t entries = 65535;
    static constexpr std::uint64_t manifest_bytes = 8 << 20;
    static constexpr std::uint64_t entry_bytes = 256 << 20;
    static constexpr std::uint64_t total_bytes = 1 << 30;
    static constexpr int last_number = 99999; // of a picture: five digits
    static constexpr std::uint64_t picture_pixels = 4096 * 4096;
};

// Reads a mod from the bytes of a zip file in memory. On refusal returns false, leaves
// result empty and says why in refusal, for instance "bmp/00007.bmp: its bytes have hash
// 1f0c3a5d9e7b2468, mod.json says 0123456789abcdef".
bool read_mod_zip(const unsigned char *zip, std::size_t size, mod &result, std::string &refusal);

// Reads a mod from a folder that holds mod.json, pictures alone, or one folder that holds
// them, by the same rules; its files are read where they are, through links only where
// they stay inside the folder.
bool read_mod_folder(const std::filesystem::path &folder, mod &result, std::string &refusal);

// "0123456789abcdef": a hash as mod.json writes it.
std::string hash_text(std::uint64_t hash);

// Whether a text may be a field of mod.json: UTF-8, at most 200 bytes, no control
// character.
bool is_mod_text(const std::string &text);

// The name of a picture in a mod: "bmp/00007.bmp", "png/00003.png".
std::string picture_file_name(mod_archive archive, int number);

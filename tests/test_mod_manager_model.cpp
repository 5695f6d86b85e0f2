// The mods window's model, without a display: the rows it shows and their states, the
// order and the switches it writes, who it says gives and wins each picture, and what its
// actions do, checked against what pack_assets makes of the same folder.
#include "fixture.h"
#include "format/failure.h"
#include "game_folder.h"
#include "programs/mod_manager/model.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct working_in {
    fs::path before = fs::current_path();
    explicit working_in(const fs::path &folder) { fs::current_path(folder); }
    ~working_in() { fs::current_path(before); }
};

bytes mod_of(const std::string &name, const std::function<void(game_folder &)> &edit)
{
    game_folder maker;
    edit(maker);
    run_result made = run_packer(maker.path(), {"--make-mod", name, "--author", "Ann"});
    EXPECT_EQ(made.exit_status, 0) << made.errors;
    return read_file(maker / (name + ".zip"));
}

const bytes red = bmp_of_words(1, 1, {0xF800}), green = bmp_of_words(1, 1, {0x07E0});

// A game with four mods: a.zip and b.zip on picture 1 (b wins), c.zip off (mods/order.txt
// names it, so first), d.zip broken.
struct game_with_mods {
    game_folder game;
    game_with_mods()
    {
        fs::create_directory(game / "mods");
        write_file(game / "mods/a.zip", mod_of("red", [](game_folder &g) { write_file(g / "bmp/00001.bmp", red); }));
        write_file(game / "mods/b.zip", mod_of("green", [](game_folder &g) {
                       write_file(g / "bmp/00001.bmp", green);
                       write_file(g / "png/00002.png", png_signature + bytes{'b'});
                   }));
        write_file(game / "mods/c.zip", mod_of("blue", [](game_folder &g) { write_file(g / "bmp/00003.bmp", red); }));
        write_file(game / "mods/d.zip", as_bytes("not a zip"));
        write_file(game / "mods/order.txt", as_bytes("-c.zip\n"));
    }
};

std::vector<std::string> titles(const mods_model &model)
{
    std::vector<std::string> shown;
    for (const window_row &row : model.rows())
        shown.push_back((row.what == window_row::kind::mod && !row.on ? "off " : "") + row.title + ": " + row.state);
    return shown;
}

TEST(mod_manager_model, the_rows_are_the_mods_in_order_with_their_states_then_the_edits_and_the_game)
{
    game_with_mods with;
    write_file(with.game / "bmp/00004.bmp", green); // an edit of the player's
    working_in here(with.game.path());
    mods_model model;
    quiet_reporter quiet;

    model.list(quiet);
    EXPECT_EQ(titles(model), (std::vector<std::string>{"off c.zip: checking\u2026", "a.zip: checking\u2026",
                                                       "b.zip: checking\u2026", "d.zip: checking\u2026",
                                                       "Your edits: checking\u2026", "The game's own pictures: 8 pictures"}));
    model.read_states(quiet);
    model.read_edits(quiet);

    std::vector<std::string> shown = titles(model);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0], "off blue: 1 picture, fits");
    EXPECT_EQ(shown[1], "red: 1 picture, 1 won by a later mod");
    EXPECT_EQ(shown[2], "green: 2 pictures, fits");
    EXPECT_EQ(shown[3].rfind("d.zip: refused: ", 0), 0u) << shown[3];
    EXPECT_EQ(shown[4], "Your edits: 1 picture");
    EXPECT_EQ(model.rows()[1].author, "Ann");
    EXPECT_EQ(model.rows()[4].pictures, (std::vector<picture_ref>{{mod_archive::gx00, 4}}));
    // The game's own pictures are every entry of its index files.
    const window_row &game = model.rows()[5];
    EXPECT_EQ(game.pictures.front(), (picture_ref{mod_archive::gx00, 0}));
    EXPECT_EQ(picture_name(game.pictures.back()), "png/00004");
    EXPECT_EQ(model.title(), "Mods \u2013 " + with.game.path().filename().string());
    EXPECT_EQ(model.game_line(), "The game has its own files; no install has been made here yet. You have 1 edited "
                                 "picture.");
    // Who gives a picture, and who wins it.
    picture_ref one{mod_archive::gx00, 1};
    EXPECT_EQ(model.givers(one), (std::vector<std::string>{"a.zip", "b.zip"}));
    EXPECT_EQ(model.winner(one), "b.zip");
    EXPECT_EQ(model.winner({mod_archive::gx00, 3}), ""); // c.zip is off
}

// A game without mods/ shows no mod, only the player's edits and the game's own pictures.
TEST(mod_manager_model, a_game_without_mods_has_only_the_edits_and_the_game)
{
    game_folder game;
    working_in here(game.path());
    mods_model model;
    quiet_reporter quiet;

    model.list(quiet);
    model.read_states(quiet);

    EXPECT_EQ(titles(model), (std::vector<std::string>{"Your edits: checking\u2026", "The game's own pictures: 8 pictures"}));
    EXPECT_EQ(model.mod_count(), 0u);
}

TEST(mod_manager_model, moving_and_switching_a_mod_writes_mods_order_txt_at_once)
{
    game_with_mods with;
    working_in here(with.game.path());
    mods_model model;
    quiet_reporter quiet;
    model.list(quiet);

    EXPECT_FALSE(model.move(0, -1, quiet));
    EXPECT_FALSE(model.move(3, 1, quiet)); // the last mod: the edits' row is no mod
    EXPECT_TRUE(model.move(1, 1, quiet));
    EXPECT_EQ(bytes_of(read_file(with.game / "mods/order.txt")), "-c.zip\nb.zip\na.zip\nd.zip\n");
    EXPECT_TRUE(model.toggle(3, quiet));
    EXPECT_TRUE(model.toggle(0, quiet));
    EXPECT_EQ(bytes_of(read_file(with.game / "mods/order.txt")), "c.zip\nb.zip\na.zip\n-d.zip\n");
    EXPECT_FALSE(model.toggle(4, quiet));

    // What pack_assets makes of the folder now is what the window's install makes.
    scratch_dir copy;
    fs::copy(with.game.path(), copy.path(), fs::copy_options::recursive);
    run_result by_pack_assets = run_packer(copy.path(), {"--install"});
    ASSERT_EQ(by_pack_assets.exit_status, 0) << by_pack_assets.errors;
    EXPECT_TRUE(model.install(quiet));
    EXPECT_EQ(archives_in(with.game.path()), archives_in(copy.path()));
    EXPECT_TRUE(model.restore(quiet));
    EXPECT_EQ(archives_in(with.game.path()), with.game.originals);
}

TEST(mod_manager_model, taking_a_mod_out_keeps_it_and_forgets_its_line)
{
    game_with_mods with;
    working_in here(with.game.path());
    mods_model model;
    quiet_reporter quiet;
    model.list(quiet);

    model.take_out(0, quiet); // c.zip
    EXPECT_FALSE(is_there(with.game / "mods/c.zip"));
    EXPECT_TRUE(is_there(with.game / "mods/old/c.zip"));
    EXPECT_EQ(bytes_of(read_file(with.game / "mods/order.txt")), "");
    model.list(quiet);
    EXPECT_EQ(model.mod_count(), 3u);
}

// "Edit this picture": the game's own picture (from original/ once an install kept it
// there) written into bmp/ or png/ as unpack_assets writes it; where a file is there, it
// stays as it is.
TEST(mod_manager_model, a_picture_to_edit_is_written_as_unpack_assets_writes_it_or_left_as_it_is)
{
    game_with_mods with;
    fs::remove(with.game / "mods/d.zip");
    working_in here(with.game.path());
    mods_model model;
    quiet_reporter quiet;
    ASSERT_TRUE(model.install(quiet));
    tree unpacked_own = unpacked(with.game / "original");
    fs::remove_all(with.game / "bmp");
    fs::remove_all(with.game / "png");

    EXPECT_EQ(model.edit({mod_archive::gx00, 1}, quiet), fs::path("bmp/00001.bmp"));
    EXPECT_EQ(model.edit({mod_archive::pnglib, 2}, quiet), fs::path("png/00002.png"));
    EXPECT_EQ(read_file(with.game / "bmp/00001.bmp"), *unpacked_own["00001.bmp"]);
    EXPECT_EQ(read_file(with.game / "png/00002.png"), *unpacked_own["png/00002.png"]);

    write_file(with.game / "bmp/00001.bmp", green);
    EXPECT_EQ(model.edit({mod_archive::gx00, 1}, quiet), fs::path("bmp/00001.bmp"));
    EXPECT_EQ(read_file(with.game / "bmp/00001.bmp"), green);
    std::string failure;
    try {
        model.edit({mod_archive::gx00, 2}, quiet); // a hole of the sample
    } catch (const pack_failure &failed) {
        failure = failed.reason;
    }
    EXPECT_EQ(failure, "the game has no picture bmp/00002");
}

} // namespace

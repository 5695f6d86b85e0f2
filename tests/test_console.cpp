// The console's face of pack_assets: the progress of a long run shown on standard error
// only where that is a terminal, one line rewritten in place and cleared before anything
// else; and names shown with backslashes on Windows.
#include "fixture.h"
#include "format/failure.h"
#include "game_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

#ifdef FAIL_CALLS_PATH

// The number of the open of a file among a run's opens, from a trace of the run.
long open_number(const fs::path &game, const std::vector<std::string> &args, const std::string &path)
{
    scratch_dir copy, trace_dir;
    fs::copy(game, copy.path(), fs::copy_options::recursive);
    run_program(PACK_ASSETS_PATH, copy.path(), args,
                {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_TRACE=" + (trace_dir / "trace").string()});
    std::ifstream trace(trace_dir / "trace");
    long opens = 0;
    for (std::string line; std::getline(trace, line);)
        if (line.rfind("open ", 0) == 0 && (++opens, line == "open " + path))
            return opens;
    ADD_FAILURE() << "no open of " << path;
    return 1;
}

// An install held for more than a second just before it opens its second picture, its
// standard error a terminal (or a pipe); what it wrote there.
run_result long_install(const fs::path &game, long held_at, bool on_terminal)
{
    scratch_dir signals;
    started_program run = start_program(PACK_ASSETS_PATH, game, {"--install"},
                                        {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_CALL=open:" + std::to_string(held_at),
                                         "FAIL_PAUSE=" + signals.path().string()},
                                        false, on_terminal);
    for (int waited = 0; waited < 30000 && !is_there(signals / "paused"); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(is_there(signals / "paused"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    write_file(signals / "go", {});
    return finish_program(run);
}

TEST(console, a_long_run_shows_its_progress_on_a_terminal_and_none_into_a_pipe)
{
    game_folder game;
    game.edit();
    long held_at = open_number(game.path(), {"--install"}, "bmp/00004.bmp");
    scratch_dir piped;
    fs::copy(game.path(), piped.path(), fs::copy_options::recursive);

    run_result terminal = long_install(game.path(), held_at, true);
    run_result pipe = long_install(piped.path(), held_at, false);

    ASSERT_EQ(terminal.exit_status, 0) << terminal.errors;
    ASSERT_EQ(pipe.exit_status, 0) << pipe.errors;
    EXPECT_EQ(terminal.output, pipe.output);
    EXPECT_EQ(pipe.errors, "");
    // Each line rewritten in place and the last cleared, so that the summary stands alone.
    const std::string drawn = "\rPacking pictures: ";
    ASSERT_NE(terminal.errors.find(drawn), std::string::npos) << terminal.errors;
    std::size_t last = terminal.errors.rfind('\r', terminal.errors.size() - 2);
    std::string cleared = terminal.errors.substr(last);
    EXPECT_EQ(cleared, "\r" + std::string(cleared.size() - 2, ' ') + "\r") << terminal.errors;
    EXPECT_EQ(terminal.errors.find('\n'), std::string::npos) << terminal.errors;
    EXPECT_EQ(archives_in(game.path()), archives_in(piped.path()));
}

#endif

// On Windows a name shows with backslashes; so do the folders a message names. Slashes
// that part no name stay.
TEST(console, names_show_with_backslashes_as_windows_writes_them)
{
    const std::pair<const char *, const char *> cases[] = {
        {"original/gx00.idx", "original\\gx00.idx"},
        {"original/ holds gx00.idx but not pnglib.dat", "original\\ holds gx00.idx but not pnglib.dat"},
        {"in bmp/ or png/: bmp/7.bmp", "in bmp\\ or png\\: bmp\\7.bmp"},
        {"mods/Небо.zip, mods/b.zip", "mods\\Небо.zip, mods\\b.zip"},
        {"pack_assets.partial.mods/png/00001.png.", "pack_assets.partial.mods\\png\\00001.png."},
        {"(original/)", "(original\\)"},
        {"the game in C:/Games/Sky: mods/a.zip", "the game in C:\\Games\\Sky: mods\\a.zip"},
        {"at: /x, 1:/2", "at: /x, 1:/2"},
        {"a / b, 1 /2, / at the start", "a / b, 1 /2, / at the start"},
        {"/", "/"},
    };
    for (const auto &[made, shown] : cases)
        EXPECT_EQ(with_backslashes(made), shown) << made;
}

} // namespace

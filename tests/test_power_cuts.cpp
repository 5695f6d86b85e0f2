// A power cut at any call of --install, --restore and --game-updated, replayed (see
// power_cut.h): every state the disk may hold after one is handed to the next pack_assets.
// After it the game's four files are all old or all new, and so are the records an
// install keeps in original/, and the files of original/ that --game-updated replaces; original/ holds the game's own files or is absent; what the next run says
// it did is what the game then holds; and a power cut in that recovery too is set right
// by the run after it. So too where the disk does not keep what a sync wrote through (a
// write cache that lies): the states where a new file took its name on the disk before
// the old one was moved aside, and the old one is lost. And where a rename to a free name
// is a hard link and a removal (a file system that cannot tell a rename not to replace).
#include "fixture.h"
#include "game_folder.h"
#include "game_scenarios.h"
#include "power_cut.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <set>

namespace {

#ifdef FAIL_CALLS_PATH

// The records an install replaces with the game's files, and for --game-updated the files
// of original/ it replaces; nothing for a missing one.
using records = std::map<std::string, std::optional<bytes>>;

records records_in(const fs::path &game, bool of_originals)
{
    std::vector<std::string> names = {"original/last-install.txt", "original/installed-mods.txt"};
    if (of_originals)
        for (const char *name : {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat", "originals.txt"})
            names.push_back("original/" + std::string(name));
    records kept;
    for (const std::string &name : names)
        kept[name] = is_there(game / name) ? std::optional<bytes>(read_file(game / name)) : std::nullopt;
    return kept;
}

// The two whole states of a run: the game's files and the records before it and after.
struct sides {
    files game_before, game_after;
    records before, after;
    bool of_originals; // the run replaces files of original/
};

bool whole(const files &game, const records &kept, const sides &run, bool after)
{
    return after ? game == run.game_after && kept == run.after : game == run.game_before && kept == run.before;
}

struct replay_counts {
    long points = 0, ways = 0, states = 0, with_journal = 0, other_way = 0, kept_behind = 0;
};

// Every distinct disk a power cut during a recorded run may leave.
std::vector<disk> cut_states(const recorded_run &run, std::size_t max_all, std::size_t samples, replay_counts &counts)
{
    std::set<disk> seen;
    std::vector<disk> states;
    for (std::size_t done = 0; done <= run.calls().size(); ++done, ++counts.points) {
        std::size_t pending = run.pending(done).size();
        for (const std::vector<bool> &way : ways_to_keep(pending, max_all, samples, unsigned(done))) {
            ++counts.ways;
            disk state = run.after(done, way);
            if (seen.insert(state).second)
                states.push_back(state);
        }
    }
    counts.states += long(states.size());
    return states;
}

// The next run sets the game right, and says what it did: run here as --mods, which
// changes nothing but what the recovery does.
void expect_recovery_says_what_it_did(const fs::path &game, const sides &run, bool may_go_the_other_way,
                                      replay_counts &counts, const std::string &what)
{
    bool had_journal = is_there(game / "pack_assets.journal");
    counts.with_journal += had_journal;
    run_result next = run_packer(game, {"--mods"});
    std::string line = next.output.substr(0, next.output.find('\n'));
    std::string said = what + ": " + line + " / " + next.errors;
    EXPECT_EQ(next.exit_status, 0) << said;
    files now = archives_in(game);
    records kept = records_in(game, run.of_originals);
    if (line.rfind("An interrupted ", 0) == 0) {
        EXPECT_TRUE(had_journal) << said;
        bool finished = line.find(" was finished") != std::string::npos;
        EXPECT_TRUE(finished || line.find(" was undone") != std::string::npos) << said;
        // Where the disk lost the new record of the mods, the old one stays, which the line
        // says.
        const std::string behind = ", but for original/installed-mods.txt, which is still the one it had before: "
                                   "its new one was lost.";
        bool kept_behind = may_go_the_other_way && line.size() > behind.size() &&
                           line.substr(line.size() - behind.size()) == behind;
        if (kept_behind) {
            ++counts.kept_behind;
            EXPECT_EQ(kept["original/installed-mods.txt"], run.before.at("original/installed-mods.txt")) << said;
            kept["original/installed-mods.txt"] = run.after.at("original/installed-mods.txt");
        }
        EXPECT_TRUE(whole(now, kept, run, finished)) << said;
        EXPECT_TRUE(kept_behind || line.find(", but for ") == std::string::npos) << said;
        bool other_way = line.find(", as the files ") != std::string::npos;
        counts.other_way += other_way;
        EXPECT_TRUE(may_go_the_other_way || !other_way) << said;
    } else {
        EXPECT_FALSE(had_journal) << said;
        EXPECT_TRUE(whole(now, kept, run, false) || whole(now, kept, run, true)) << said;
    }
    EXPECT_EQ(partial_names(snapshot(game)), std::vector<std::string>{}) << said;
    EXPECT_FALSE(is_there(game / "pack_assets.journal")) << said;
}

// The calls of a run up to the one that removes the journal it found: its recovery.
std::size_t recovery_calls(const recorded_run &run)
{
    for (std::size_t i = 0; i < run.calls().size(); ++i)
        if (run.calls()[i].kind == "unlink" && run.calls()[i].name == "pack_assets.journal")
            return i + 1;
    ADD_FAILURE() << "no journal removed";
    return 0;
}

// Cuts the recovery of the journal a state holds at each of its calls, and hands each
// state that leaves to the same command again.
void cut_the_recovery(const fs::path &state, const scenario &start, const std::string &what, replay_counts &counts,
                      const std::vector<std::string> &settings)
{
    const std::string command = start.next.back();
    recorded_run recovery(state, {command}, settings);
    std::set<disk> seen;
    for (std::size_t done = 0; done <= recovery_calls(recovery); ++done, ++counts.points) {
        for (const std::vector<bool> &way : ways_to_keep(recovery.pending(done).size(), 8, 64, unsigned(done))) {
            ++counts.ways;
            disk cut = recovery.after(done, way);
            if (!seen.insert(cut).second)
                continue;
            ++counts.states;
            scratch_dir after_cut;
            recovery.write(cut, after_cut.path());
            expect_next_run_sets_right(after_cut.path(), start, command, what + ", its recovery cut too");
        }
    }
}

// Replays a power cut at every call of a scenario's run, with the changes of names since
// the last sync kept in every way (a sample where they are many), and hands each state to
// the next run; where a state holds a journal, to each next run, and in some of them
// the recovery is itself cut at every call. Settings go to the recorded runs' shim.
void replay_power_cuts(const scenario &start, const std::function<void(recorded_run &)> &as_run = {},
                       bool may_go_the_other_way = false, const std::vector<std::string> &settings = {})
{
    recorded_run run(start.game, start.command, settings);
    ASSERT_EQ(run.result().exit_status, 0) << run.result().errors;
    if (as_run)
        as_run(run);
    bool restores = start.command[0] == "--restore", updates = !start.where.empty();
    std::unique_ptr<scratch_dir> whole_run(copy_of(start.game));
    ASSERT_EQ(run_packer(whole_run->path(), start.command).exit_status, 0);
    // --game-updated leaves the game's files as they are.
    const files game = archives_in(start.game);
    const sides both{updates ? game : start.before, updates ? game : restores ? start.originals : start.installed,
                     records_in(start.game, updates), records_in(whole_run->path(), updates), updates};
    replay_counts counts, again;
    std::vector<disk> states = cut_states(run, 10, 256, counts);
    // The recovery is cut in 16 of the states with a journal, spread over them.
    long journals = 0, recoveries_cut = 0, with_journal = 0;
    for (const disk &state : states)
        with_journal += state.count("pack_assets.journal");
    for (std::size_t k = 0; k < states.size(); ++k) {
        const std::string what = start.title + ", power cut state " + std::to_string(k);
        scratch_dir state;
        run.write(states[k], state.path());
        {
            std::unique_ptr<scratch_dir> copy(copy_of(state.path()));
            expect_recovery_says_what_it_did(copy->path(), both, may_go_the_other_way, counts, what);
        }
        bool journal = is_there(state / "pack_assets.journal");
        for (std::size_t c = 0; c < start.next.size(); ++c) {
            if (!journal && c != k % start.next.size())
                continue;
            std::unique_ptr<scratch_dir> copy(copy_of(state.path()));
            expect_next_run_sets_right(copy->path(), start, start.next[c], what);
        }
        if (!journal || as_run)
            continue;
        long seen = journals++;
        if ((seen + 1) * 16 / with_journal != seen * 16 / with_journal)
            cut_the_recovery(state.path(), start, what, again, settings), ++recoveries_cut;
    }
    std::cout << start.title << (as_run ? ", the sync before the renames lost" : "")
              << (settings.empty() ? "" : ", each rename to a free name a link and a removal") << ": " << run.calls().size()
              << " calls recorded, a power cut after each with " << counts.ways << " ways the changes since the last "
              << "sync reached the disk: " << counts.states << " distinct states, " << counts.with_journal
              << " with the journal, all set right (" << counts.other_way << " the other way, "
              << counts.kept_behind << " keeping the old record of mods); " << recoveries_cut
              << " recoveries cut at " << again.points << " points, " << again.states << " states, all set right\n";
    EXPECT_GT(counts.with_journal, 5) << start.title;
}

// A disk that lost what the sync between the moves aside and the renames in wrote through:
// the folders last only once, after both.
void with_the_sync_before_the_renames_lost(recorded_run &run)
{
    std::size_t first_aside = run.calls().size(), first_in = run.calls().size();
    for (std::size_t i = 0; i < run.calls().size(); ++i) {
        const recorded_call &call = run.calls()[i];
        if (call.kind != "rename")
            continue;
        if (call.to_name.size() > 12 && call.to_name.substr(call.to_name.size() - 12) == ".partial.old")
            first_aside = std::min(first_aside, i);
        if (call.name.find(".partial.") != std::string::npos && call.to_name.find(".partial.") == std::string::npos &&
            i > first_aside)
            first_in = std::min(first_in, i);
    }
    ASSERT_LT(first_in, run.calls().size());
    run.forget_syncs([&](std::size_t i, const recorded_call &) { return i > first_aside && i < first_in; });
}

TEST(power_cut, at_any_call_of_a_first_install_is_set_right)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    replay_power_cuts(cases.all[0]);
}

TEST(power_cut, at_any_call_of_a_second_install_is_set_right)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    replay_power_cuts(cases.all[1]);
}

TEST(power_cut, at_any_call_of_a_restore_is_set_right)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    replay_power_cuts(cases.all[2]);
    replay_power_cuts(cases.all[3]);
}

TEST(power_cut, at_any_call_of_an_install_with_mods_is_set_right)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    replay_power_cuts(cases.all[4]);
}

TEST(power_cut, at_any_call_of_taking_an_update_is_set_right)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    for (const scenario &start : cases.updates)
        replay_power_cuts(start);
}

// Where a rename cannot be told not to replace (some network and FUSE file systems), a
// file takes its new name as a hard link, and then its old name goes: the link is on the
// disk first, so no power cut leaves the file with no name.
TEST(power_cut, where_a_rename_is_a_link_and_a_removal_it_is_set_right_alike)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    for (std::size_t k : {1, 2, 4})
        replay_power_cuts(cases.all[k], {}, false, {"FAIL_NO_NOREPLACE=1"});
}

// Some states keep an old file lost for good: the next run uses what the disk still has,
// the copy in original/ too, and goes the other way where it must, saying so.
TEST(power_cut, where_a_sync_is_lost_an_install_never_leaves_the_game_mixed)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    for (std::size_t k : {0, 1, 4})
        replay_power_cuts(cases.all[k], with_the_sync_before_the_renames_lost, true);
}

TEST(power_cut, where_a_sync_is_lost_a_restore_never_leaves_the_game_mixed)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    for (std::size_t k : {2, 3})
        replay_power_cuts(cases.all[k], with_the_sync_before_the_renames_lost, true);
}

TEST(power_cut, where_a_sync_is_lost_taking_an_update_never_leaves_original_mixed)
{
    scratch_in_memory memory; // thousands of runs, whose syncs the replay judges
    scenarios cases;
    for (const scenario &start : cases.updates)
        replay_power_cuts(start, with_the_sync_before_the_renames_lost, true);
}

#endif

} // namespace

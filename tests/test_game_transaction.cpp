// --install and --restore as one transaction on the game's files: a run killed at any
// file call, two runs at once, the game changed while a run works, the originals changed
// or missing, and the order in which the renames are made to last. After any of them the
// game's four files are all old or all new once pack_assets has run again, original/
// holds the game's own files or is absent, and nothing needs the player's hands.
#include "fixture.h"
#include "game_folder.h"
#include "game_scenarios.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

const char busy[] = "pack_assets: another pack_assets is working in this folder; nothing was changed\n";

#ifdef FAIL_CALLS_PATH

// A file of a set, or nothing where the set has none of that name.
std::optional<bytes> file_in(const files &set, const std::string &name)
{
    auto found = set.find(name);
    return found == set.end() ? std::nullopt : std::optional<bytes>(found->second);
}

// Right after a kill each of the files the run replaces (the game's, or those of original/)
// is its old self, its new self, or aside (missing from its name); never anything else.
void expect_each_file_old_new_or_aside(const fs::path &game, const scenario &start, const files &after,
                                       const std::string &what)
{
    files now = archives_in(game / start.where);
    for (const char *name : archive_names) {
        if (!now.count(name)) {
            EXPECT_TRUE(!start.before.count(name) || is_there(game / start.where / (name + std::string(".partial.old"))))
                << what << ": " << name;
            continue;
        }
        EXPECT_TRUE(file_in(start.before, name) == now[name] || now[name] == after.at(name)) << what << ": " << name;
    }
}

const char *const changing_kinds[] = {"open", "write", "sync", "close", "rename", "unlink", "link", "mkdir"};

// The file calls of a run, by kind; it must succeed, or may fail where refusing is its due.
std::map<std::string, long> counts_of(const fs::path &game, const std::vector<std::string> &command,
                                      bool may_refuse = false)
{
    std::unique_ptr<scratch_dir> copy(copy_of(game));
    scratch_dir counts_dir;
    run_result run = run_with(copy->path(), command, {"FAIL_COUNTS=" + (counts_dir / "counts").string()});
    EXPECT_TRUE(run.exit_status == 0 || (may_refuse && run.exit_status == 1)) << run.errors;
    return call_counts(counts_dir / "counts");
}

// The file calls a run of a scenario makes, in order, each "KIND PATH..." with the paths
// relative to the game's folder ("." for the folder itself).
std::vector<std::string> traced_calls(const scenario &start, std::vector<std::string> settings = {})
{
    std::unique_ptr<scratch_dir> game(copy_of(start.game));
    scratch_dir trace_dir;
    settings.push_back("FAIL_TRACE=" + (trace_dir / "trace").string());
    run_result run = run_with(game->path(), start.command, settings);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    const std::string root = fs::canonical(game->path()).string();
    std::vector<std::string> calls;
    std::ifstream in(trace_dir / "trace");
    for (std::string line; std::getline(in, line);) {
        for (std::size_t at; (at = line.find(root)) != std::string::npos;)
            line.replace(at, root.size() + (line.size() > at + root.size() && line[at + root.size()] == '/'), "");
        if (line.back() == ' ')
            line += ".";
        calls.push_back(line);
    }
    return calls;
}

// The number of a call among those of its kind ("rename FROM TO": the how-manieth rename).
long call_number(const scenario &start, const std::string &call, const std::vector<std::string> &settings = {})
{
    const std::string kind = call.substr(0, call.find(' ') + 1);
    long number = 0;
    for (const std::string &traced : traced_calls(start, settings)) {
        number += traced.rfind(kind, 0) == 0;
        if (traced == call)
            return number;
    }
    ADD_FAILURE() << start.title << ": no " << call;
    return 0;
}

// The point just before the traced call that comes before a call ("open:7", before the
// seventh open), for a hold that must come before the call and after all before it.
std::string point_before(const scenario &start, const std::string &call, const std::vector<std::string> &settings)
{
    std::vector<std::string> calls = traced_calls(start, settings);
    auto found = std::find(calls.begin(), calls.end(), call);
    if (found == calls.begin() || found == calls.end()) {
        ADD_FAILURE() << start.title << ": no call before " << call;
        return "any:1";
    }
    const std::string before = *(found - 1), kind = before.substr(0, before.find(' ') + 1);
    long number = std::count_if(calls.begin(), found, [&](const std::string &c) { return c.rfind(kind, 0) == 0; });
    return kind.substr(0, kind.size() - 1) + ":" + std::to_string(number);
}

// The next run after a kill (which finishes or undoes the killed one where its journal is
// there) may be killed in turn at each of its renames; the one after that sets all right.
long kill_the_next_run_too(const fs::path &killed, const scenario &start, const std::string &what)
{
    long kills = 0;
    for (const std::string &command : start.next) {
        std::map<std::string, long> counts = counts_of(killed, {command}, true);
        for (const char *kind : {"rename"}) {
            for (long n = 1; n <= counts[kind]; ++n) {
                std::unique_ptr<scratch_dir> copy(copy_of(killed));
                std::string again = what + ", " + command + " killed at " + kind + " " + std::to_string(n);
                run_with(copy->path(), {command}, {"FAIL_CALL=" + std::string(kind) + ":" + std::to_string(n), "FAIL_KILL=1"});
                expect_kept_whole_or_absent(copy->path(), start, again);
                expect_next_run_sets_right(copy->path(), start, command, again);
                ++kills;
            }
        }
    }
    return kills;
}

TEST(game_transaction, a_kill_at_any_call_is_finished_or_undone_by_the_next_run)
{
    scenarios cases;
    for (const scenario &start : cases.all_and_updates()) {
        std::map<std::string, long> counts = counts_of(start.game, start.command);
        const files after = start.command[0] == "--restore" ? start.originals : start.installed;
        long points = 0, with_journal = 0, next_kills = 0;
        // Kills at different calls often leave the same files: what follows from one such
        // state is tried once.
        std::set<tree> states;
        for (const char *kind : changing_kinds) {
            for (long n = 1; n <= counts[kind]; ++n, ++points) {
                std::string what = start.title + " killed at " + kind + " " + std::to_string(n);
                std::unique_ptr<scratch_dir> killed(copy_of(start.game));
                run_result run = run_with(killed->path(), start.command,
                                          {"FAIL_CALL=" + std::string(kind) + ":" + std::to_string(n), "FAIL_KILL=1"});
                EXPECT_EQ(run.exit_status, -1) << what << ": " << run.errors;
                expect_each_file_old_new_or_aside(killed->path(), start, after, what);
                expect_kept_whole_or_absent(killed->path(), start, what);
                if (!states.insert(snapshot(killed->path())).second)
                    continue;
                with_journal += is_there(killed->path() / "pack_assets.journal");
                next_kills += kill_the_next_run_too(killed->path(), start, what);
                for (const std::string &command : start.next) {
                    std::unique_ptr<scratch_dir> next(copy_of(killed->path()));
                    expect_next_run_sets_right(next->path(), start, command, what);
                }
            }
        }
        std::cout << start.title << ": killed at " << points << " calls, leaving " << states.size()
                  << " different states, " << with_journal << " of them with the journal there; the next run "
                  << "killed at " << next_kills << " of its renames\n";
        EXPECT_GT(with_journal, 5) << start.title;
    }
}

// A disk that fails every rename, or stops confirming what is written, from some point of
// a run on: the run fails, and either put everything back ("nothing was changed") or names
// each file it could not put back and where that file lies, with its old bytes, or says
// the disk did not confirm it, keeping the journal; past the commit it only warns. The next
// run, on a sound disk, sets all right.
TEST(game_transaction, a_disk_that_fails_from_some_point_on_is_set_right_by_the_next_run)
{
    scenarios cases;
    for (const scenario &start : cases.all_and_updates()) {
        std::map<std::string, long> counts = counts_of(start.game, start.command);
        // The files the run replaces, as its messages name them.
        const fs::path replaced = start.where;
        const files after = start.command[0] == "--restore" ? start.originals : start.installed;
        // Once the journal is on the disk, a run whose syncs fail cannot know that what it
        // put back will last: it keeps the journal for the next.
        long journal_synced = 0;
        {
            const std::vector<std::string> calls = traced_calls(start);
            bool journal_in_place = false;
            for (const std::string &call : calls) {
                journal_in_place |= call == "rename pack_assets.partial.journal pack_assets.journal";
                journal_synced += call.rfind("sync ", 0) == 0;
                if (journal_in_place && call == "sync .")
                    break;
            }
        }
        int stranded = 0;
        for (const char *kind : {"rename", "sync"}) {
            for (long n = 1; n <= counts[kind]; ++n) {
                std::string what = start.title + ", " + kind + "s failing from " + std::to_string(n);
                std::unique_ptr<scratch_dir> game(copy_of(start.game));
                run_result run = run_with(game->path(), start.command,
                                          {"FAIL_CALL=" + std::string(kind) + ":" + std::to_string(n), "FAIL_ONWARD=1"});
                bool past_the_journal = kind == std::string("sync") && n > journal_synced;
                if (run.exit_status == 0) {
                    EXPECT_EQ(archives_in(game->path() / replaced), after) << what;
                    EXPECT_EQ(run.errors.rfind("pack_assets: warning: ", 0), 0u) << what << ": " << run.errors;
                } else if (past_the_journal) {
                    ++stranded;
                    EXPECT_NE(run.errors.find("; pack_assets tries again to put them back when it runs next\n"),
                              std::string::npos) << what << ": " << run.errors;
                    EXPECT_TRUE(is_there(game->path() / "pack_assets.journal")) << what;
                } else if (run.errors.find("; pack_assets tries again to put them back when it runs next\n") ==
                           std::string::npos) {
                    EXPECT_EQ(archives_in(game->path() / replaced), start.before) << what << ": " << run.errors;
                    EXPECT_FALSE(is_there(game->path() / "pack_assets.journal")) << what;
                } else {
                    ++stranded;
                    EXPECT_TRUE(is_there(game->path() / "pack_assets.journal")) << what;
                    files now = archives_in(game->path() / replaced);
                    for (const char *name : archive_names) {
                        std::string aside = (replaced / (name + std::string(".partial.old"))).generic_string();
                        if (run.errors.find((replaced / name).generic_string() + " could not be put back") ==
                            std::string::npos) {
                            EXPECT_EQ(file_in(now, name), file_in(start.before, name)) << what << ": " << name;
                            continue;
                        }
                        EXPECT_NE(run.errors.find("it is " + aside), std::string::npos) << what << ": " << run.errors;
                        EXPECT_EQ(read_file(game->path() / aside), start.before.at(name)) << what << ": " << name;
                    }
                }
                expect_kept_whole_or_absent(game->path(), start, what);
                for (const std::string &command : start.next) {
                    std::unique_ptr<scratch_dir> next(copy_of(game->path()));
                    expect_next_run_sets_right(next->path(), start, command, what);
                }
            }
        }
        EXPECT_GT(stranded, 0) << start.title;
    }
}

// The next run says what it found and did.
TEST(game_transaction, the_next_run_says_what_it_finished_or_undid)
{
    scenarios cases;
    const scenario &start = cases.all[0];
    std::map<std::string, long> counts = counts_of(start.game, start.command);
    int undone = 0, finished = 0;
    for (long n = 1; n <= counts["rename"] + counts["unlink"]; ++n) {
        bool renames = n <= counts["rename"];
        long at = renames ? n : n - counts["rename"];
        std::unique_ptr<scratch_dir> killed(copy_of(start.game));
        run_with(killed->path(), start.command,
                 {"FAIL_CALL=" + std::string(renames ? "rename:" : "unlink:") + std::to_string(at), "FAIL_KILL=1"});
        if (!is_there(killed->path() / "pack_assets.journal"))
            continue;
        // Past the commit, which the journal records, every file is new.
        bool committed = bytes_of(read_file(killed->path() / "pack_assets.journal")).find("\ncommitted\n") !=
                         std::string::npos;
        run_result next = run_packer(killed->path(), {"--restore"});
        const std::string said = committed ? "An interrupted pack_assets --install was finished: the game has the files it put in place.\n"
                                           : "An interrupted pack_assets --install was undone: the game has the files it had before.\n";
        EXPECT_EQ(next.output.rfind(said, 0), 0u) << n << ": " << next.output;
        ++(committed ? finished : undone);
    }
    EXPECT_GT(undone, 0);
    EXPECT_GT(finished, 0);
}

// Two runs in one folder: the first is held just before its Nth file call while the
// second runs whole. Either the first holds the folder by then and the second refuses at
// once, changing nothing, or the second runs first and the first goes on from its
// result: both end as if one had run after the other.
struct pairing {
    std::string title;
    fs::path game;
    std::vector<std::string> first, second;
    // What original/ holds after both, where it is the same whichever runs first.
    std::optional<files> originals;
};

// The game's files, original/ and repacked/ as a run leaves them, for comparing runs.
tree outcome_of(const fs::path &game)
{
    tree all = snapshot(game);
    tree kept;
    for (const auto &[name, content] : all)
        if (name.rfind("bmp", 0) != 0 && name.rfind("png", 0) != 0)
            kept[name] = content;
    return kept;
}

void run_paired(const pairing &pair, long total, int &refused, int &serial)
{
    // The outcomes of the two orders, one run after the other.
    std::unique_ptr<scratch_dir> alone(copy_of(pair.game)), after(copy_of(pair.game));
    run_result first_alone = run_packer(alone->path(), pair.first);
    run_result second_first = run_packer(after->path(), pair.second);
    run_result first_after = run_packer(after->path(), pair.first);
    for (long n = 1; n <= total; n += n < 12 ? 1 : 5) {
        std::string what = pair.title + ", the first held at call " + std::to_string(n);
        std::unique_ptr<scratch_dir> game(copy_of(pair.game));
        held_run held(game->path(), pair.first, "any:" + std::to_string(n));
        ASSERT_TRUE(held.held()) << what;
        run_result second = run_packer(game->path(), pair.second);
        run_result first = held.release();

        if (second.exit_status == 1 && second.errors == busy) {
            ++refused;
            EXPECT_EQ(first.exit_status, first_alone.exit_status) << what << ": " << first.errors;
            EXPECT_EQ(outcome_of(game->path()), outcome_of(alone->path())) << what;
        } else {
            ++serial;
            EXPECT_EQ(second.exit_status, second_first.exit_status) << what << ": " << second.errors;
            EXPECT_EQ(first.exit_status, first_after.exit_status) << what << ": " << first.errors;
            EXPECT_EQ(outcome_of(game->path()), outcome_of(after->path())) << what;
        }
    }
}

// Both started at the same moment, with no hold: whichever takes the folder first runs,
// and the other refuses or runs after it; one that refuses in one of those orders (an
// install in an updated game) may refuse so.
void run_together(const pairing &pair, int times)
{
    std::vector<tree> orders;
    std::set<std::string> refusals;
    for (const auto &[one, other] : {std::pair(pair.first, pair.second), std::pair(pair.second, pair.first)}) {
        std::unique_ptr<scratch_dir> both(copy_of(pair.game)), alone(copy_of(pair.game));
        for (const run_result &run : {run_packer(both->path(), one), run_packer(both->path(), other),
                                      run_packer(alone->path(), one)})
            if (run.exit_status != 0)
                refusals.insert(run.errors);
        orders.push_back(outcome_of(both->path()));
        orders.push_back(outcome_of(alone->path()));
    }
    for (int time = 0; time < times; ++time) {
        std::unique_ptr<scratch_dir> game(copy_of(pair.game));
        started_program first = start_program(PACK_ASSETS_PATH, game->path(), pair.first);
        started_program second = start_program(PACK_ASSETS_PATH, game->path(), pair.second);
        run_result ends[] = {finish_program(first), finish_program(second)};
        for (const run_result &end : ends)
            EXPECT_TRUE(end.exit_status == 0 || end.errors == busy || refusals.count(end.errors))
                << pair.title << ": " << end.errors;
        EXPECT_NE(std::find(orders.begin(), orders.end(), outcome_of(game->path())), orders.end()) << pair.title;
        expect_settled(game->path(), {"", {}, {}, {}, {}, pair.originals.value_or(archives_in(game->path() / "original")),
                                      false}, pair.title);
    }
}

TEST(game_transaction, two_runs_at_once_end_as_one_after_the_other)
{
    scenarios cases;
    const fs::path fresh = cases.fresh.path(), installed = cases.reinstall.path(), updated = cases.updated.path();
    const files &own = cases.fresh.originals, &later = cases.later;
    const pairing pairs[] = {
        {"two first installs", fresh, {"--install"}, {"--install"}, own},
        {"an install and a restore", installed, {"--install"}, {"--restore"}, own},
        {"a restore and an install", installed, {"--restore"}, {"--install"}, own},
        {"two restores", installed, {"--restore"}, {"--restore"}, own},
        {"a pack and an install", fresh, {}, {"--install"}, own},
        {"an install and a pack", fresh, {"--install"}, {}, own},
        {"two packs into one folder", fresh, {"out"}, {"./out"}, own},
        {"two takings of an update", updated, {"--game-updated"}, {"--game-updated"}, later},
        // Before the update is taken, an install or a restore refuses.
        {"a taking of an update and an install", updated, {"--game-updated"}, {"--install"}, std::nullopt},
        {"an install and a taking of an update", updated, {"--install"}, {"--game-updated"}, std::nullopt},
        {"a taking of an update and a restore", updated, {"--game-updated"}, {"--restore"}, std::nullopt},
    };
    for (const pairing &pair : pairs) {
        long total = counts_of(pair.game, pair.first, pair.game == updated)["any"];
        int refused = 0, serial = 0;
        run_paired(pair, total, refused, serial);
        run_together(pair, 10);
        std::cout << pair.title << ": held at " << refused + serial << " of " << total << " calls: the second refused "
                  << refused << " times, ran first " << serial << " times\n";
        EXPECT_GT(refused, 0) << pair.title;
        EXPECT_GT(serial, 0) << pair.title;
    }
}

// The game updated (or changed by another program) while an install works, between the
// check of its files and the swap: what is moved aside is checked again, so the update
// is put back, whole, and nothing is installed. So too where a file is removed meanwhile:
// nothing else is put in its place; only a first install, whose copy in original/ goes
// again, puts the game's own file back from it.
TEST(game_transaction, the_game_changed_while_a_run_works_is_put_back)
{
    scenarios cases;
    const bytes update = {'u', 'p', 'd', 'a', 't', 'e', 'd'};
    for (bool removed : {false, true})
    for (const scenario &start : cases.all) {
        const std::string what = start.title + (removed ? ", pnglib.dat removed" : ", pnglib.dat changed");
        // Held just before its journal takes its name: after every check, before the swap.
        long at = call_number(start, "rename pack_assets.partial.journal pack_assets.journal");
        std::unique_ptr<scratch_dir> game(copy_of(start.game));
        held_run held(game->path(), start.command, "rename:" + std::to_string(at));
        ASSERT_TRUE(held.held()) << what;
        if (removed)
            fs::remove(game->path() / "pnglib.dat");
        else
            write_file(game->path() / "pnglib.dat", update);
        run_result run = held.release();

        EXPECT_EQ(run.exit_status, 1) << what;
        EXPECT_EQ(run.errors, "pack_assets: cannot " +
                                  (removed ? "replace pnglib.dat: " + std::string(std::strerror(ENOENT))
                                           : start.command[0].substr(2) +
                                                 ": pnglib.dat changed while pack_assets worked (was the game "
                                                 "updated?)") +
                                  "; nothing was changed\n")
            << what;
        files expected = start.before;
        if (removed && start.originals_kept)
            expected.erase("pnglib.dat");
        else if (!removed)
            expected["pnglib.dat"] = update;
        EXPECT_EQ(archives_in(game->path()), expected) << what;
        expect_settled(game->path(), start, what);
    }
}

// A file changed after --game-updated hashed it, while it is copied: the game's into
// original/, or one of original/ into the copy kept beside it. Each copy is checked
// against what was hashed, so nothing is taken.
TEST(game_transaction, a_file_changed_while_it_is_copied_is_not_taken)
{
    scenarios cases;
    const scenario &start = cases.updates[0];
    const std::vector<std::string> calls = traced_calls(start);
    struct copy_case {
        std::string file;
        int open; // held just before this open of it: the copy's, after those that hash it
        std::string reason;
    };
    const copy_case copies[] = {
        {"gx00.idx", 3, "gx00.idx changed while it was copied"},
        {"original/gx00.idx", 2, "cannot keep original/ as it is first (original/gx00.idx changed while it was "
                                 "copied)"},
    };
    for (const copy_case &c : copies) {
        long opens = 0, seen = 0;
        for (const std::string &call : calls) {
            opens += call.rfind("open ", 0) == 0;
            if (call == "open " + c.file && ++seen == c.open)
                break;
        }
        ASSERT_EQ(seen, c.open) << c.file;
        std::unique_ptr<scratch_dir> game(copy_of(start.game));
        const bytes changed = {'c', 'h', 'a', 'n', 'g', 'e', 'd'};
        tree expected = snapshot(game->path());
        expected[c.file] = changed;
        held_run held(game->path(), start.command, "open:" + std::to_string(opens));
        ASSERT_TRUE(held.held()) << c.file;
        write_file(game->path() / c.file, changed);
        run_result run = held.release();

        EXPECT_EQ(run.exit_status, 1) << c.file;
        EXPECT_EQ(run.errors, "pack_assets: cannot take the game's files as its own: " + c.reason +
                                  "; nothing was changed\n") << c.file;
        EXPECT_EQ(snapshot(game->path()), expected) << c.file;
    }
}

// The order that makes a run last through a power cut: each new file is on the disk
// before it takes its name, the journal and its folder before the first game file is
// moved, the renames before the files aside go, and those before the journal goes.
TEST(game_transaction, renames_are_written_to_the_disk_in_order)
{
    scenarios cases;
    for (const scenario &start : cases.all_and_updates()) {
        const std::vector<std::string> calls = traced_calls(start);
        const bool updates = !start.where.empty();
        auto first_at = [&](const std::string &call, std::size_t from = 0) {
            auto found = std::find(calls.begin() + long(from), calls.end(), call);
            return found == calls.end() ? calls.size() : std::size_t(found - calls.begin());
        };
        auto last_match = [&](const std::string &prefix) {
            std::size_t last = calls.size();
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (calls[i].rfind(prefix, 0) == 0)
                    last = i;
            return last;
        };
        std::string what = start.title;
        std::size_t journal = first_at("rename pack_assets.partial.journal pack_assets.journal");
        ASSERT_LT(journal, calls.size()) << what;
        EXPECT_LT(first_at("sync pack_assets.partial.journal"), journal) << what;
        std::size_t first_aside = calls.size(), last_aside = 0, first_in_place = calls.size(), last_in_place = 0,
                    last_partial = 0;
        std::vector<std::string> files(std::begin(archive_names), std::end(archive_names));
        if (start.command[0] == "--install")
            files.insert(files.end(), {"original/last-install.txt", "original/installed-mods.txt"});
        if (updates) {
            // original/'s files that the update changes, and its records.
            files.clear();
            for (const char *name : archive_names)
                if (start.before.at(name) != start.installed.at(name))
                    files.push_back("original/" + std::string(name));
            files.push_back("original/originals.txt");
            if (is_there(start.game / "original" / "last-install.txt"))
                files.push_back("original/last-install.txt");
        }
        // The first file moved aside and the last that goes from there (a record made by the
        // run had no file to move aside).
        const std::string first_file = updates ? files.front() : "gx00.idx";
        std::string last_file = "pnglib.dat";
        if (updates)
            last_file = *std::find_if(files.rbegin(), files.rend(),
                                      [&](const std::string &file) { return is_there(start.game / file); });
        for (const std::string &final : files) {
            std::string partial = final.substr(0, final.rfind('.')) + ".partial" + final.substr(final.rfind('.'));
            std::size_t aside = first_at("rename " + final + " " + final + ".partial.old");
            if (aside < calls.size())
                first_aside = std::min(first_aside, aside), last_aside = std::max(last_aside, aside);
            std::size_t in_place = first_at("rename " + partial + " " + final);
            if (!updates && final.rfind("original/", 0) == 0 && in_place == calls.size())
                continue; // no record of mods where there are none
            ASSERT_LT(in_place, calls.size()) << what << ": " << final;
            first_in_place = std::min(first_in_place, in_place);
            last_in_place = std::max(last_in_place, in_place);
            EXPECT_LT(last_match("sync " + partial), in_place) << what << ": " << partial << " on the disk first";
            last_partial = std::max(last_partial, last_match("sync " + partial));
        }
        EXPECT_LT(first_at("sync .", journal), first_aside) << what << ": the journal's name on the disk first";
        // Each name the moves aside free is free on the disk before any is taken again, and
        // so are the partial names of the records in original/.
        EXPECT_LT(last_aside, first_in_place) << what;
        EXPECT_LT(first_at("sync .", last_aside), first_in_place) << what << ": the moves aside on the disk first";
        if (start.command[0] != "--restore") {
            EXPECT_LT(first_at("sync original", last_aside), first_in_place) << what;
        }
        // The commit: the journal's second text takes its name once the renames are on the
        // disk, and is on the disk itself before any file aside goes.
        std::size_t synced = first_at("sync .", last_in_place);
        std::size_t committed = first_at("rename pack_assets.partial.journal pack_assets.journal", journal + 1);
        EXPECT_LT(synced, committed) << what;
        EXPECT_LT(last_match("sync pack_assets.partial.journal"), committed) << what;
        EXPECT_LT(first_at("sync .", committed), last_match("unlink " + first_file + ".partial.old")) << what;
        EXPECT_LT(committed, last_match("unlink " + first_file + ".partial.old")) << what;
        std::size_t gone = first_at("unlink pack_assets.journal");
        ASSERT_LT(gone, calls.size()) << what;
        EXPECT_LT(last_match("unlink " + last_file + ".partial.old"), gone) << what;
        EXPECT_LT(first_at("sync .", last_match("unlink " + last_file + ".partial.old")), gone) << what;
        if (updates) {
            EXPECT_LT(first_at("sync original", last_match("unlink " + last_file + ".partial.old")), gone) << what;
        }
        if (start.command[0] == "--install") {
            // The new records' names in original/ are on the disk before the journal that
            // names them, as the archives' beside the game are by the journal's own sync.
            for (const char *record : {"original/last-install.partial.txt", "original/installed-mods.partial.txt"}) {
                std::size_t written = last_match(std::string("sync ") + record);
                if (written < calls.size()) {
                    EXPECT_LT(first_at("sync original", written), journal) << what << ": " << record;
                }
            }
            EXPECT_LT(last_match("sync original/last-install.partial.txt"),
                      first_at("rename original/last-install.partial.txt original/last-install.txt"))
                << what;
            EXPECT_LT(first_at("sync original", last_in_place), gone) << what;
        }
        if (!start.originals_kept) {
            std::size_t kept = first_at("rename original.partial.copy original");
            ASSERT_LT(kept, journal) << what;
            for (const char *name : archive_names)
                EXPECT_LT(last_match("sync original.partial.copy/" + std::string(name)), kept) << what << ": " << name;
            EXPECT_LT(last_match("sync original.partial.copy"), kept) << what;
            EXPECT_LT(first_at("sync .", kept), journal) << what;
        }
        // original/ as it was is kept whole, on the disk, before the journal; so are the
        // partial names of the new files in original/.
        if (updates) {
            EXPECT_LT(first_at("sync original", last_partial), journal) << what;
            std::size_t kept = first_at("rename original.partial.before-update original.before-update");
            ASSERT_LT(kept, journal) << what;
            for (const char *name : archive_names)
                EXPECT_LT(last_match("sync original.partial.before-update/" + std::string(name)), kept)
                    << what << ": " << name;
            EXPECT_LT(last_match("sync original.partial.before-update/originals.txt"), kept) << what;
            EXPECT_LT(last_match("sync original.partial.before-update"), kept) << what;
            EXPECT_LT(first_at("sync .", kept), journal) << what;
        }
    }
}

#endif

// A file in original/ that is not what was kept there, or missing while the record of an
// install says the game holds one: refused by name, nothing changed, and an install's
// files are never taken for the game's own.
TEST(game_transaction, changed_or_missing_originals_are_refused)
{
    scenarios cases;
    struct original_case {
        const char *name;
        void (*change)(const fs::path &original);
        const char *reason;
    };
    const original_case changes[] = {
        {"a changed original", [](const fs::path &o) { write_file(o / "gx00.dat", {1, 2, 3}); },
         "original/gx00.dat is not the file that was kept there: it changed since (original/originals.txt has its "
         "size and hash). Put the game's own gx00.dat back into original/"},
        {"an original of the same size changed",
         [](const fs::path &o) {
             bytes data = read_file(o / "pnglib.idx");
             data[0] ^= 1;
             write_file(o / "pnglib.idx", data);
         },
         "original/pnglib.idx is not the file that was kept there: it changed since (original/originals.txt has its "
         "size and hash). Put the game's own pnglib.idx back into original/"},
        {"one original missing", [](const fs::path &o) { fs::remove(o / "pnglib.dat"); },
         "original/ holds gx00.idx but not pnglib.dat as a file, so the game's own files are not all kept. Put the "
         "game's own pnglib.dat back into original/"},
        {"an original as a link",
         [](const fs::path &o) {
             fs::rename(o / "gx00.idx", o / "elsewhere");
             fs::create_symlink("elsewhere", o / "gx00.idx");
         },
         "original/ holds gx00.dat but not gx00.idx as a file, so the game's own files are not all kept. Put the "
         "game's own gx00.idx back into original/"},
        {"every original missing",
         [](const fs::path &o) {
             for (const char *name : archive_names)
                 fs::remove(o / name);
         },
         "original/ holds the record of an install but none of the game's own files, so they cannot be told from an "
         "install's. Put the game's own four archive files back into original/"},
        {"every original and their record missing",
         [](const fs::path &o) {
             for (const char *name : archive_names)
                 fs::remove(o / name);
             fs::remove(o / "originals.txt");
         },
         "original/ holds the record of an install but none of the game's own files, so they cannot be told from an "
         "install's. Put the game's own four archive files back into original/"},
        {"a record that does not read", [](const fs::path &o) { write_file(o / "originals.txt", {'x', '\n'}); },
         "original/originals.txt does not read as a record of the game's own files, so they cannot be checked"},
    };
    for (const original_case &c : changes) {
        for (const char *command : {"--install", "--restore"}) {
            std::string what = std::string(c.name) + ", " + command;
            std::unique_ptr<scratch_dir> game(copy_of(cases.reinstall.path()));
            c.change(game->path() / "original");
            tree before = snapshot(game->path());

            run_result run = run_packer(game->path(), {command});

            EXPECT_EQ(run.exit_status, 1) << what;
            EXPECT_EQ(run.errors, "pack_assets: cannot " + std::string(command + 2) + ": " + c.reason +
                                      "; nothing was changed\n")
                << what;
            EXPECT_EQ(snapshot(game->path()), before) << what;
        }
    }
}

// A copy of the originals with no record of them (one the player made, or one an earlier
// version kept) is taken as it is and recorded by the next install or restore.
TEST(game_transaction, a_copy_without_a_record_is_recorded_as_it_is)
{
    scenarios cases;
    for (const char *command : {"--install", "--restore"}) {
        std::unique_ptr<scratch_dir> game(copy_of(cases.reinstall.path()));
        fs::remove(game->path() / "original" / "originals.txt");

        run_result run = run_packer(game->path(), {command});

        ASSERT_EQ(run.exit_status, 0) << command << ": " << run.errors;
        EXPECT_EQ(read_file(game->path() / "original" / "originals.txt"),
                  read_file(cases.reinstall / "original" / "originals.txt"))
            << command;
        write_file(game->path() / "original" / "gx00.idx", {0});
        EXPECT_EQ(run_packer(game->path(), {command}).exit_status, 1) << command;
    }
}

// A read-only game file stays read-only through an install and a restore; so does its
// copy in original/.
TEST(game_transaction, each_file_keeps_its_mode)
{
    game_folder game;
    game.edit();
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(game / "gx00.dat", read_only);
    fs::permissions(game / "pnglib.idx", private_file);
    auto mode_of = [](const fs::path &path) { return fs::status(path).permissions(); };

    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    EXPECT_NE(archives_in(game.path()), game.originals);
    for (const fs::path &folder : {game.path(), game / "original"}) {
        EXPECT_EQ(mode_of(folder / "gx00.dat"), read_only) << folder;
        EXPECT_EQ(mode_of(folder / "pnglib.idx"), private_file) << folder;
    }
    ASSERT_EQ(run_packer(game.path(), {"--restore"}).exit_status, 0);
    EXPECT_EQ(archives_in(game.path()), game.originals);
    EXPECT_EQ(mode_of(game / "gx00.dat"), read_only);
    EXPECT_EQ(mode_of(game / "pnglib.idx"), private_file);

    // A file put back where it was missing takes the mode of its copy.
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    fs::remove(game / "gx00.dat");
    ASSERT_EQ(run_packer(game.path(), {"--restore"}).exit_status, 0);
    EXPECT_EQ(mode_of(game / "gx00.dat"), read_only);
}

// A second run in a folder that a run holds is refused at once, in one line: the lock is
// the system's, held here by a run paused in the middle of its work, and dies with it.
TEST(game_transaction, a_second_run_is_refused_while_one_works_and_not_after_it_is_killed)
{
#ifndef FAIL_CALLS_PATH
    GTEST_SKIP() << "the sanitizer build has no file call shim";
#else
    game_folder game;
    game.edit();
    held_run held(game.path(), {"--install"}, "rename:1");
    ASSERT_TRUE(held.held());
    tree before = snapshot(game.path());
    for (const std::vector<std::string> &command : {std::vector<std::string>{"--install"}, {"--restore"}, {}}) {
        run_result second = run_packer(game.path(), command);
        EXPECT_EQ(second.exit_status, 1);
        EXPECT_EQ(second.errors, busy);
        EXPECT_EQ(second.output, "");
    }
    EXPECT_EQ(snapshot(game.path()), before);
    kill(held.program.pid, SIGKILL);
    finish_program(held.program);

    run_result after = run_packer(game.path(), {"--install"});
    EXPECT_EQ(after.exit_status, 0) << after.errors;
    EXPECT_EQ(unpacked(game.path()), pictures_of(game.path()));
#endif
}

// A pack into a folder that another run is packing into is refused the same way, naming
// the folder.
TEST(game_transaction, a_pack_into_a_folder_another_run_packs_into_is_refused)
{
#ifndef FAIL_CALLS_PATH
    GTEST_SKIP() << "the sanitizer build has no file call shim";
#else
    game_folder game;
    game.edit();
    scratch_dir elsewhere;
    fs::create_directory(elsewhere / "bmp");
    write_file(elsewhere / "bmp" / "00000.bmp", bmp_of_words(1, 1, {3}));
    const std::string out = (game / "out").string();
    held_run held(game.path(), {out}, "rename:1");
    ASSERT_TRUE(held.held());

    run_result second = run_packer(elsewhere.path(), {out});

    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.errors, "pack_assets: another pack_assets is working in the folder " + out +
                                 "; nothing was changed\n");
    EXPECT_EQ(held.release().exit_status, 0);
    EXPECT_EQ(unpacked(game / "out"), pictures_of(game.path()));
#endif
}

// What docs/packing.md promises of a later install: each is built from original/, never
// from the last install, so deleting an edited picture's file and installing again takes
// that edit out, and the counts say so.
TEST(game_transaction, a_deleted_edit_is_taken_out_by_the_next_install)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    tree first_pictures = pictures_of(game.path());
    fs::remove(game / "bmp" / "00004.bmp");
    fs::remove(game / "png" / "00006.png");

    run_result again = run_packer(game.path(), {"--install"});

    ASSERT_EQ(again.exit_status, 0) << again.errors;
    EXPECT_NE(again.output.find("  images: 4 (3 kept, 1 changed, 0 added)\n    changed: 00001\n"), std::string::npos)
        << again.output;
    EXPECT_NE(again.output.find("  PNG library entries: 4 (3 kept, 1 changed, 0 added)\n    changed: 00002\n"),
              std::string::npos)
        << again.output;
    tree expected = unpacked(game / "original");
    for (const char *picture : {"00001.bmp", "png/00002.png"})
        expected[picture] = first_pictures[picture];
    EXPECT_EQ(unpacked(game.path()), expected);
}

} // namespace

namespace {

#ifdef FAIL_CALLS_PATH

// A journal is read back and acted on by the next run: one that does not read as a
// journal of pack_assets (damaged, or changed by hand) is refused by name, and nothing is
// renamed or removed on its word, not even a file it names.
TEST(game_transaction, a_journal_that_does_not_read_is_refused_and_nothing_done_on_its_word)
{
    game_folder game;
    game.edit();
    // A first install killed just after its first file went aside: the journal is there.
    scratch_dir killed;
    fs::copy(game.path(), killed.path(), fs::copy_options::recursive);
    run_with(killed.path(), {"--install"}, {"FAIL_CALL=rename:5", "FAIL_KILL=1"});
    ASSERT_TRUE(is_there(killed / "pack_assets.journal"));
    ASSERT_TRUE(is_there(killed / "gx00.idx.partial.old"));
    const std::string journal = bytes_of(read_file(killed / "pack_assets.journal"));
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = journal;
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string first = journal.substr(journal.find("\ngx00.idx ") + 1, journal.find("\ngx00.dat ") - journal.find("\ngx00.idx "));
    const std::string sizes_and_hashes = first.substr(first.find(' '));
    const std::pair<const char *, std::string> damaged[] = {
        {"another kind", replaced("\ninstall\n", "\nuninstall\n")},
        {"no kind", replaced("\ninstall\n", "\n")},
        {"a size below zero", replaced("gx00.idx 60 ", "gx00.idx -60 ")},
        {"a size that is no number", replaced("gx00.idx 60 ", "gx00.idx 6x ")},
        {"half of no file", replaced("gx00.idx 60 ", "gx00.idx - ")},
        {"the other half of no file", replaced(first, "gx00.idx 60 -" + first.substr(first.find(' ', 12)))},
        {"a short hash", replaced(first, "gx00.idx 60 12345 60 0123456789abcdef\n")},
        {"a hash that is not hex", replaced(first, "gx00.idx 60 0123456789abcdeg 60 0123456789abcdef\n")},
        {"a field more", replaced(first, first.substr(0, first.size() - 1) + " more\n")},
        {"a field less", replaced(first, "gx00.idx 60 0123456789abcdef 60\n")},
        {"no file after", replaced(first, "gx00.idx 60 0123456789abcdef - -\n")},
        {"a file no journal names", replaced(first, "gx00.exe" + sizes_and_hashes)},
        {"a name out of the folder", replaced(first, "../gx00.idx" + sizes_and_hashes)},
        {"a name from the root", replaced(first, "/tmp/gx00.idx" + sizes_and_hashes)},
        {"a file named twice", journal + first},
        {"committed twice", replaced("\ninstall\n", "\ninstall\ncommitted\ncommitted\n")},
        {"committed after the files", journal + "committed\n"},
        {"longer than a journal may be", journal + "#" + std::string(65536 - journal.size() - 1, '-') + "\n"},
    };
    for (const auto &[name, text] : damaged) {
        scratch_dir copy;
        fs::copy(killed.path(), copy.path(), fs::copy_options::recursive);
        write_file(copy / "pack_assets.journal", as_bytes(text));
        tree before = snapshot(copy.path());
        for (const char *command : {"--install", "--restore"}) {
            run_result run = run_packer(copy.path(), {command});

            EXPECT_EQ(run.exit_status, 1) << name;
            EXPECT_EQ(run.errors, "pack_assets: pack_assets.journal does not read as the journal of a run of "
                                  "pack_assets, so what that run left cannot be told; nothing was changed\n")
                << name;
            EXPECT_EQ(snapshot(copy.path()), before) << name;
        }
    }
    // A folder where the journal goes is none.
    {
        scratch_dir copy;
        fs::copy(killed.path(), copy.path(), fs::copy_options::recursive);
        fs::remove(copy / "pack_assets.journal");
        fs::create_directory(copy / "pack_assets.journal");
        tree before = snapshot(copy.path());
        run_result run = run_packer(copy.path(), {"--install"});
        EXPECT_EQ(run.errors, "pack_assets: pack_assets.journal does not read as the journal of a run of pack_assets, "
                              "so what that run left cannot be told; nothing was changed\n");
        EXPECT_EQ(snapshot(copy.path()), before);
    }
    // The journal as written is read, with blank lines, a file of no bytes before and at the
    // longest a journal may be too, and the run it tells of is undone; the file aside goes
    // back, and the line says it is not what the journal says was there.
    std::string read = replaced("\ninstall\n", "\n\ninstall\n\n");
    read.replace(read.find("gx00.idx 60 "), 12, "gx00.idx 0 ");
    write_file(killed / "pack_assets.journal", as_bytes(read + std::string(65536 - read.size() - 1, '#') + "\n"));
    run_result next = run_packer(killed.path(), {"--restore"});
    EXPECT_EQ(next.exit_status, 0) << next.errors;
    EXPECT_EQ(next.output, "An interrupted pack_assets --install was undone: the game has the files it had before, but "
                           "for gx00.idx, which is neither the file it had before nor the one it put in place (was the "
                           "game updated?).\n"
                           "Nothing to restore: the game has its own files; nothing was changed.\n");
    EXPECT_EQ(archives_in(killed.path()), game.originals);
}

#endif

} // namespace

namespace {

#ifdef FAIL_CALLS_PATH

// The game updated while a run has one of its files aside: the file that took the name is
// never written over, neither by the new one nor by the old one going back. The run fails
// naming where the old file lies (where there was one); the journal stays until that file
// is moved away, and then the next run finds the game updated, and says so.
TEST(game_transaction, a_file_that_takes_a_name_while_its_old_one_is_aside_stays)
{
    scenarios cases;
    const bytes update = {'u', 'p', 'd', 'a', 't', 'e'};
    // Where a rename cannot be told not to replace, a hard link takes the name; where there
    // are no links either, the name is looked at just before the rename, and the file that
    // takes it comes before that look (a file coming between the look and the rename
    // is the one case no call can guard against there).
    struct file_system {
        std::string title, taking; // the call that takes the name
        std::vector<std::string> settings;
    };
    const file_system file_systems[] = {
        {"", "rename", {}},
        {", where a rename cannot be told not to replace", "link", {"FAIL_NO_NOREPLACE=1"}},
        {", where a rename cannot be told not to replace, nor links made", "", {"FAIL_NO_NOREPLACE=1", "FAIL_LINKS=1"}}};
    for (const auto &[file_system, taking, settings] : file_systems)
    for (const scenario &start : cases.all) {
        const std::string title = start.title + file_system;
        // The missing file had no old one to set aside.
        const std::string name = start.before.count("pnglib.idx") ? "gx00.idx" : "pnglib.idx";
        const std::string partial = name.substr(0, name.find('.')) + ".partial" + name.substr(name.find('.'));
        const std::string hold =
            taking.empty()
                ? point_before(start, "rename " + partial + " " + name, settings)
                : taking + ":" + std::to_string(call_number(start, taking + " " + partial + " " + name, settings));
        std::unique_ptr<scratch_dir> game(copy_of(start.game));
        held_run held(game->path(), start.command, hold, settings);
        ASSERT_TRUE(held.held()) << title;
        write_file(game->path() / name, update);
        run_result run = held.release();

        std::string what = title + ": " + run.errors;
        const std::string verb = start.command[0].substr(2);
        EXPECT_EQ(run.exit_status, 1) << what;
        EXPECT_EQ(run.errors.rfind("pack_assets: cannot " + verb + ": " + name +
                                       " changed while pack_assets worked (was the game updated?); ", 0),
                  0u) << what;
        EXPECT_EQ(read_file(game->path() / name), update) << what;
        files expected = start.before;
        expected[name] = update;
        if (start.before.count(name)) {
            EXPECT_NE(run.errors.find("; " + name + " is not what pack_assets put there (was the game updated?): the "
                                      "file it had before is " + name + ".partial.old; move that away and run "
                                      "pack_assets again to go on"), std::string::npos) << what;
            EXPECT_EQ(read_file(game->path() / (name + ".partial.old")), start.before.at(name)) << what;
            EXPECT_EQ(archives_in(game->path()), expected) << what;
            EXPECT_TRUE(is_there(game->path() / "pack_assets.journal")) << what;
            run_result stuck = run_packer(game->path(), start.command);
            EXPECT_EQ(stuck.exit_status, 1) << what;
            fs::rename(game->path() / (name + ".partial.old"), game->path() / "moved-away");
        } else {
            EXPECT_NE(run.errors.find("; nothing was changed\n"), std::string::npos) << what;
        }
        run_result next = run_packer(game->path(), start.command);
        EXPECT_EQ(next.exit_status, 1) << title;
        EXPECT_NE(next.errors.find(name + " is neither the game's own"), std::string::npos) << title << ": "
                                                                                          << next.errors;
        EXPECT_EQ(archives_in(game->path()), expected) << title;
        EXPECT_EQ(partial_names(snapshot(game->path())), std::vector<std::string>{}) << title;
        EXPECT_FALSE(is_there(game->path() / "pack_assets.journal")) << title;
    }
}

// Where a rename cannot be told not to replace (some network and FUSE file systems), with
// hard links or without (FAT), each run ends as it does elsewhere.
TEST(game_transaction, a_file_system_without_renames_to_free_names_is_served_alike)
{
    scenarios cases;
    for (const std::vector<std::string> &file_system :
         {std::vector<std::string>{"FAIL_NO_NOREPLACE=1"}, {"FAIL_NO_NOREPLACE=1", "FAIL_LINKS=1"}})
    for (const scenario &start : cases.all_and_updates()) {
        std::unique_ptr<scratch_dir> here(copy_of(start.game)), elsewhere(copy_of(start.game));
        run_result run = run_with(here->path(), start.command, file_system);
        run_result usual = run_packer(elsewhere->path(), start.command);

        EXPECT_EQ(run.exit_status, 0) << start.title << ": " << run.errors;
        EXPECT_EQ(run.output, usual.output) << start.title;
        EXPECT_EQ(snapshot(here->path()), snapshot(elsewhere->path())) << start.title;
    }
}

// A file changed by hand after a run was killed: past the commit the run is finished
// and the changed file kept; before it, the old file is not put back over the changed
// one, which is named, and nothing else is done.
TEST(game_transaction, a_file_changed_after_a_kill_is_kept)
{
    scenarios cases;
    const scenario &start = cases.all[1]; // a second install
    const bytes update = {'u', 'p', 'd', 'a', 't', 'e'};
    std::vector<std::string> calls = traced_calls(start);
    long unlinks = 0, first_aside_gone = 0;
    for (const std::string &call : calls)
        if (call.rfind("unlink ", 0) == 0 && ++unlinks && call.find(".partial.old") != std::string::npos) {
            first_aside_gone = unlinks;
            break;
        }
    ASSERT_GT(first_aside_gone, 0);

    std::unique_ptr<scratch_dir> committed(copy_of(start.game));
    run_with(committed->path(), start.command, {"FAIL_CALL=unlink:" + std::to_string(first_aside_gone + 1), "FAIL_KILL=1"});
    write_file(committed->path() / "pnglib.dat", update);
    run_result finished = run_packer(committed->path(), {"--restore"});
    EXPECT_EQ(finished.output.rfind("An interrupted pack_assets --install was finished", 0), 0u) << finished.output;
    files expected = start.installed;
    expected["pnglib.dat"] = update;
    EXPECT_EQ(archives_in(committed->path()), expected);
    EXPECT_EQ(finished.exit_status, 1);
    EXPECT_NE(finished.errors.find("pnglib.dat is neither the game's own"), std::string::npos) << finished.errors;
    EXPECT_EQ(partial_names(snapshot(committed->path())), std::vector<std::string>{});

    std::unique_ptr<scratch_dir> uncommitted(copy_of(start.game));
    long placed = call_number(start, "rename gx00.partial.idx gx00.idx");
    run_with(uncommitted->path(), start.command, {"FAIL_CALL=rename:" + std::to_string(placed + 1), "FAIL_KILL=1"});
    write_file(uncommitted->path() / "gx00.idx", update);
    tree before = snapshot(uncommitted->path());
    run_result refused = run_packer(uncommitted->path(), {"--restore"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.errors.rfind("pack_assets: cannot undo an interrupted pack_assets --install; gx00.idx is not "
                                   "what pack_assets put there (was the game updated?): the file it had before is "
                                   "gx00.idx.partial.old; move that away and run pack_assets again to go on", 0),
              0u) << refused.errors;
    EXPECT_EQ(read_file(uncommitted->path() / "gx00.idx"), update);
    EXPECT_EQ(read_file(uncommitted->path() / "gx00.idx.partial.old"), start.before.at("gx00.idx"));
    EXPECT_TRUE(is_there(uncommitted->path() / "pack_assets.journal"));
}

// original/ moved away (and kept elsewhere) after a first install was killed before its
// commit: the game's own files come back from aside, there is no record of the install
// to take out, and the run goes on from there rather than failing on the folder that is
// gone, as every run after it would.
TEST(game_transaction, an_install_killed_before_its_commit_is_undone_with_original_moved_away)
{
    scenarios cases;
    const scenario &start = cases.all[0];
    std::unique_ptr<scratch_dir> game(copy_of(start.game));
    run_with(game->path(), start.command,
             {"FAIL_CALL=rename:" + std::to_string(call_number(start, "rename pnglib.partial.idx pnglib.idx")),
              "FAIL_KILL=1"});
    ASSERT_TRUE(is_there(game->path() / "pack_assets.journal"));
    scratch_dir kept;
    fs::rename(game->path() / "original", kept / "original");
    const tree moved = snapshot(kept / "original");

    run_result run = run_packer(game->path(), {"--restore"});

    EXPECT_EQ(run.output, "An interrupted pack_assets --install was undone: the game has the files it had before.\n");
    EXPECT_EQ(run.errors, "pack_assets: nothing to restore: there are no original files in original/\n");
    EXPECT_EQ(archives_in(game->path()), start.before);
    EXPECT_FALSE(is_there(game->path() / "pack_assets.journal"));
    EXPECT_EQ(partial_names(snapshot(game->path())), std::vector<std::string>{});
    EXPECT_EQ(snapshot(kept / "original"), moved);
}

// A run that cannot lock the folder (a folder it may write in but not read) packs, which
// needs no lock, but does not set right an interrupted run there, which only a run that
// holds the folder may; and it says why.
TEST(game_transaction, a_run_that_cannot_lock_the_folder_leaves_an_interrupted_run_alone)
{
    if (getuid() != 0)
        GTEST_SKIP() << "runs as nobody, which needs root";
    scenarios cases;
    std::unique_ptr<scratch_dir> game(copy_of(cases.fresh.path()));
    run_with(game->path(), {"--install"}, {"FAIL_CALL=rename:" + std::to_string(call_number(cases.all[0], "rename gx00.partial.idx gx00.idx")), "FAIL_KILL=1"});
    ASSERT_TRUE(is_there(game->path() / "pack_assets.journal"));
    std::system(("chmod -R a+rwX '" + game->path().string() + "'").c_str());
    scratch_dir out;
    fs::permissions(out.path(), fs::perms::all);
    fs::permissions(game->path(), fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec);
    tree before = snapshot(game->path());

    run_result run = run_packer_unprivileged(game->path(), {(out / "packed").string()});

    fs::permissions(game->path(), fs::perms::all);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "pack_assets: cannot lock this folder, where pack_assets.journal tells of an interrupted "
                          "run that only a run holding the folder may set right; nothing was changed\n");
    EXPECT_EQ(snapshot(game->path()), before);
}

// A run that sets right an interrupted one and then fails does not say that nothing was
// changed: nothing else was.
TEST(game_transaction, a_failure_after_a_recovery_says_nothing_else_was_changed)
{
    scenarios cases;
    struct kill_case {
        std::string call; // killed just before it
        std::string said;
        const files &left;
    };
    const kill_case kills[] = {
        {"rename gx00.partial.idx gx00.idx",
         "An interrupted pack_assets --install was undone: the game has the files it had before.\n",
         cases.fresh.originals},
        {"unlink gx00.idx.partial.old",
         "An interrupted pack_assets --install was finished: the game has the files it put in place.\n", cases.first},
    };
    for (const kill_case &kill : kills) {
        std::unique_ptr<scratch_dir> game(copy_of(cases.fresh.path()));
        const std::string kind = kill.call.substr(0, kill.call.find(' '));
        run_with(game->path(), {"--install"},
                 {"FAIL_CALL=" + kind + ":" + std::to_string(call_number(cases.all[0], kill.call)), "FAIL_KILL=1"});
        ASSERT_TRUE(is_there(game->path() / "pack_assets.journal")) << kill.call;
        write_file(game->path() / "bmp" / "00001.bmp", {'B', 'M'});

        run_result run = run_packer(game->path(), {"--install"});

        EXPECT_EQ(run.exit_status, 1) << kill.call;
        EXPECT_EQ(run.output, kill.said);
        const std::string end = "; nothing else was changed\n";
        EXPECT_EQ(run.errors.rfind(end), run.errors.size() - end.size()) << kill.call << ": " << run.errors;
        EXPECT_EQ(archives_in(game->path()), kill.left) << kill.call;
    }
}

// A recovery that cannot put a file back fails naming it and where the bytes it had before
// are, and keeps the journal for the next run, which sets all right. A first install is
// killed before its commit: once where one file's place aside is lost (as a write cache
// that lies may lose it), so that its old bytes come from original/; once with its record
// of the install in place, where there was none before.
TEST(game_transaction, a_recovery_that_cannot_put_a_file_back_says_where_its_bytes_are)
{
    scenarios cases;
    const scenario &start = cases.all[0];
    struct failing_case {
        std::string killed_after; // a rename of the install
        std::string lost;         // a file aside, removed after the kill
        std::string failing;      // the call of the recovery that fails
        std::string said;
        std::string kept; // where the bytes before are, checked; none for a file that had none
    };
    const failing_case failures[] = {
        {"rename pnglib.partial.dat pnglib.dat", "pnglib.dat.partial.old", "open pnglib.partial.dat",
         "pnglib.dat could not be put back (cannot write pnglib.partial.dat: Input/output error): it is "
         "original/pnglib.dat",
         "original/pnglib.dat"},
        {"rename original/last-install.partial.txt original/last-install.txt", "", "unlink original/last-install.txt",
         "original/last-install.txt could not be removed (Input/output error): the run put it there, where there was "
         "none",
         ""},
    };
    for (const failing_case &c : failures) {
        std::unique_ptr<scratch_dir> game(copy_of(start.game));
        run_with(game->path(), start.command,
                 {"FAIL_CALL=rename:" + std::to_string(call_number(start, c.killed_after) + 1), "FAIL_KILL=1"});
        ASSERT_TRUE(is_there(game->path() / "pack_assets.journal")) << c.failing;
        if (!c.lost.empty())
            fs::remove(game->path() / c.lost);
        const scenario recovery{"its recovery", game->path(), {"--restore"}, {}, {}, {}, true};
        const std::string kind = c.failing.substr(0, c.failing.find(' '));
        const std::string failing = "FAIL_CALL=" + kind + ":" + std::to_string(call_number(recovery, c.failing));

        run_result run = run_with(game->path(), {"--restore"}, {failing});

        EXPECT_EQ(run.exit_status, 1) << c.failing;
        EXPECT_EQ(run.errors.rfind("pack_assets: cannot undo an interrupted pack_assets --install; " + c.said + ";", 0),
                  0u) << run.errors;
        if (!c.kept.empty()) {
            EXPECT_EQ(read_file(game->path() / c.kept), start.before.at(fs::path(c.kept).filename().string()))
                << c.failing;
        }
        EXPECT_TRUE(is_there(game->path() / "pack_assets.journal")) << c.failing;
        expect_next_run_sets_right(game->path(), start, "--restore", c.failing);
    }
}

// A recovery of a committed run whose end cannot be had says which part failed: a file
// aside that cannot be removed, or the disk not confirming that they are. The files are
// in place either way, and the journal stays for the next run, which sets all right.
TEST(game_transaction, a_recovery_that_cannot_end_a_committed_run_says_why)
{
    scenarios cases;
    const scenario &start = cases.all[0];
    struct failing_case {
        std::string failing; // the call of the recovery that fails, the first such from its last removal aside on
        std::string errors;
    };
    const failing_case failures[] = {
        {"unlink pnglib.dat.partial.old",
         "pack_assets: warning: cannot remove pnglib.dat.partial.old (Input/output error); the next run of pack_assets "
         "removes it\n"
         "pack_assets: cannot finish an interrupted pack_assets --install: the files aside could not all be removed; "
         "the next run of pack_assets goes on from there, and nothing else was done\n"},
        {"sync .",
         "pack_assets: warning: the files aside are removed, but the disk did not confirm it (Input/output error); the "
         "next run of pack_assets removes pack_assets.journal\n"
         "pack_assets: cannot finish an interrupted pack_assets --install: the disk did not confirm that the files "
         "aside are removed; the next run of pack_assets goes on from there, and nothing else was done\n"},
    };
    std::unique_ptr<scratch_dir> killed(copy_of(start.game));
    run_with(killed->path(), start.command,
             {"FAIL_CALL=unlink:" + std::to_string(call_number(start, "unlink gx00.idx.partial.old") + 1), "FAIL_KILL=1"});
    ASSERT_NE(bytes_of(read_file(killed->path() / "pack_assets.journal")).find("\ncommitted\n"), std::string::npos);
    const scenario recovery{"its recovery", killed->path(), {"--restore"}, {}, {}, {}, true};
    const std::vector<std::string> calls = traced_calls(recovery);
    const auto last_aside = std::find(calls.begin(), calls.end(), "unlink pnglib.dat.partial.old");
    ASSERT_NE(last_aside, calls.end());
    for (const failing_case &c : failures) {
        const std::string kind = c.failing.substr(0, c.failing.find(' ') + 1);
        auto of_kind = [&](const std::string &call) { return call.rfind(kind, 0) == 0; };
        const auto at = std::find(last_aside, calls.end(), c.failing);
        ASSERT_NE(at, calls.end()) << c.failing;
        const long number = std::count_if(calls.begin(), at + 1, of_kind);
        std::unique_ptr<scratch_dir> game(copy_of(killed->path()));

        run_result run = run_with(game->path(), {"--restore"},
                                  {"FAIL_CALL=" + kind.substr(0, kind.size() - 1) + ":" + std::to_string(number),
                                   "FAIL_ONWARD=1"});

        EXPECT_EQ(run.exit_status, 1) << c.failing;
        EXPECT_EQ(run.errors, c.errors) << c.failing;
        EXPECT_EQ(archives_in(game->path()), start.installed) << c.failing;
        EXPECT_TRUE(is_there(game->path() / "pack_assets.journal")) << c.failing;
        expect_next_run_sets_right(game->path(), start, "--restore", c.failing);
    }
}

// The records an install replaces with the game's files; nothing for a missing one.
std::map<std::string, std::optional<bytes>> records_in(const fs::path &game)
{
    std::map<std::string, std::optional<bytes>> kept;
    for (const char *name : {"original/last-install.txt", "original/installed-mods.txt"})
        kept[name] = is_there(game / name) ? std::optional<bytes>(read_file(game / name)) : std::nullopt;
    return kept;
}

// The point, as the shim counts calls ("rename:13"), just before a scenario's run makes a
// call for the time-th time.
std::string point_at(const scenario &start, const std::string &call, int time)
{
    const std::string kind = call.substr(0, call.find(' ') + 1);
    long number = 0;
    int seen = 0;
    for (const std::string &traced : traced_calls(start)) {
        number += traced.rfind(kind, 0) == 0;
        if (traced == call && ++seen == time)
            return kind.substr(0, kind.size() - 1) + ":" + std::to_string(number);
    }
    ADD_FAILURE() << start.title << ": no " << call << " " << time << " times";
    return "any:1";
}

// A run killed at a point, and then what a disk that kept no order of its renames, or lost
// a sync, may have lost of what the run did (done here by hand): the next run finishes it
// or undoes it as the disk allows, the other way where only that one is whole, and says so
// and what the game then holds; the files it names as neither are left as they are. Where
// neither way is whole it fails, naming where each file's bytes are, and changes nothing.
TEST(game_transaction, what_the_disk_lost_decides_the_way_and_the_line_says_what_the_game_holds)
{
    scenarios cases;
    const bytes update = {'u', 'p', 'd', 'a', 't', 'e'};
    auto lose = [](std::vector<std::string> names) {
        return [names](const fs::path &game) {
            for (const std::string &name : names)
                ASSERT_TRUE(fs::remove(game / name)) << name;
        };
    };
    const std::string uncommitted = "rename pack_assets.partial.journal pack_assets.journal"; // the second time
    const std::string committed = "unlink gx00.idx.partial.old", half_in = "rename gx00.partial.dat gx00.dat";
    const std::string undone = "An interrupted pack_assets --install was undone",
                      finished = "An interrupted pack_assets --install was finished";
    const std::string had = ": the game has the files it had before", put = ": the game has the files it put in place";
    const std::string neither = ", which is neither the file it had before nor the one it put in place (was the game "
                                "updated?)";
    const std::string cannot = "pack_assets: cannot finish or undo an interrupted pack_assets --install; ";
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    struct lost_case {
        std::string title;
        std::size_t start; // of cases.all
        std::string killed_at;
        int time;
        std::function<void(const fs::path &)> lost;
        bool finished;     // else undone; or fails, where said is its failure
        std::string said;  // the line, or the failure
        std::vector<std::string> left = {}; // the files left as they are
    };
    const lost_case lost_cases[] = {
        {"a first install, a file aside lost: original/ has it", 0, uncommitted, 2, lose({"gx00.idx.partial.old"}),
         false, undone + had + "."},
        {"a first install, a file aside and its name lost: original/ has it", 0, uncommitted, 2,
         lose({"gx00.idx.partial.old", "gx00.idx"}), false, undone + had + "."},
        {"a second install, a file aside lost", 1, uncommitted, 2, lose({"gx00.idx.partial.old"}), true,
         finished + ", as the files it had before were not all left on the disk" + put + "."},
        {"a second install past its commit, a new file lost", 1, committed, 1,
         [](const fs::path &game) {
             fs::rename(game / "gx00.idx.partial.old", game / "gx00.idx");
             write_file(game / "gx00.partial.idx", {}); // as a disk that lost its sync leaves it
         },
         false, undone + ", as the files it put in place were not all left on the disk" + had + "."},
        {"a second install past its commit, the record's new text lost: the journal has it", 1, committed, 1,
         [](const fs::path &game) {
             fs::rename(game / "original/last-install.txt.partial.old", game / "original/last-install.txt");
         },
         true, finished + put + "."},
        {"a first install past its commit, the record lost: the journal has it", 0, committed, 1,
         lose({"original/last-install.txt"}), true, finished + put + "."},
        {"an install of mods past its commit, the new record of the mods lost", 4, committed, 1,
         [](const fs::path &game) {
             fs::rename(game / "original/installed-mods.txt.partial.old", game / "original/installed-mods.txt");
         },
         true, finished + put + ", but for original/installed-mods.txt, which is still the one it had before: its new "
         "one was lost.", {"original/installed-mods.txt"}},
        {"a second install half-way, a file aside lost", 1, half_in, 1, lose({"gx00.idx.partial.old"}), true,
         finished + ", as the files it had before were not all left on the disk" + put + "."},
        {"a second install past its commit, a new file left at its partial name too", 1, committed, 1,
         [](const fs::path &game) { fs::copy_file(game / "gx00.idx", game / "gx00.partial.idx"); }, true,
         finished + put + "."},
        {"a second install past its commit, a link taken for a file", 1, committed, 1,
         [](const fs::path &game) {
             fs::rename(game / "gx00.idx", game / "elsewhere");
             fs::create_symlink("elsewhere", game / "gx00.idx");
         },
         true, finished + put + ", but for gx00.idx" + neither + ".", {"gx00.idx"}},
        {"a second install, a file lost whole", 1, half_in, 1, lose({"gx00.dat.partial.old", "gx00.partial.dat"}),
         false, undone + had + ", but for gx00.dat, which is missing.", {"gx00.dat"}},
        {"a second install past its commit, two files changed and one lost", 1, committed, 1,
         [&](const fs::path &game) {
             write_file(game / "gx00.idx", update);
             write_file(game / "gx00.dat", update);
             fs::remove(game / "pnglib.dat");
             fs::remove(game / "pnglib.dat.partial.old");
         },
         true, finished + put + ", but for gx00.idx" + neither + ", gx00.dat" + neither + " and pnglib.dat, which is "
         "missing.", {"gx00.idx", "gx00.dat", "pnglib.dat"}},
        {"a restore of a missing file past its commit, that file changed since", 3,
         "unlink gx00.idx.partial.old", 1, [&](const fs::path &game) { write_file(game / "pnglib.idx", update); },
         true, "An interrupted pack_assets --restore was finished" + put + ", but for pnglib.idx" + neither + ".",
         {"pnglib.idx"}},
        {"a second install, old and new files lost, one changed", 1, half_in, 1,
         [&](const fs::path &game) {
             fs::remove(game / "gx00.idx.partial.old");
             write_file(game / "gx00.partial.dat", {});
             write_file(game / "pnglib.idx", update);
         },
         false, cannot + "gx00.idx has only the new file left, gx00.idx; gx00.dat has only the file it had before "
         "left, gx00.dat.partial.old; pnglib.idx is neither the file it had before nor the new one; nothing was "
         "changed\n"},
        {"a second install, old and new files lost, the record's new text too", 1, half_in, 1,
         [](const fs::path &game) {
             fs::rename(game / "gx00.idx.partial.old", game / "gx00.idx");
             fs::remove(game / "gx00.dat.partial.old");
             fs::remove(game / "original/last-install.txt.partial.old");
             fs::remove(game / "original/last-install.partial.txt");
         },
         false, cannot + "gx00.idx has only the file it had before left, gx00.idx; gx00.dat has only the new file "
         "left, gx00.partial.dat; original/last-install.txt has only the new file left, pack_assets.journal; nothing "
         "was changed\n"},
        {"a first install, old and new files lost, an original changed", 0, half_in, 1,
         [&](const fs::path &game) {
             fs::remove(game / "gx00.idx");
             fs::remove(game / "gx00.idx.partial.old");
             fs::remove(game / "gx00.dat.partial.old");
             write_file(game / "original/gx00.dat", update);
         },
         false, cannot + "gx00.idx has only the file it had before left, original/gx00.idx; gx00.dat has only the "
         "new file left, gx00.partial.dat; nothing was changed\n"},
    };
    for (const lost_case &c : lost_cases) {
        const scenario &start = cases.all[c.start];
        const std::string what = start.title + ": " + c.title;
        std::unique_ptr<scratch_dir> whole(copy_of(start.game)), game(copy_of(start.game));
        ASSERT_EQ(run_packer(whole->path(), start.command).exit_status, 0) << what;
        // A read-only file stays so, put back from original/ too.
        fs::permissions(game->path() / "gx00.idx", read_only);
        if (is_there(game->path() / "original"))
            fs::permissions(game->path() / "original" / "gx00.idx", read_only);
        run_with(game->path(), start.command, {"FAIL_CALL=" + point_at(start, c.killed_at, c.time), "FAIL_KILL=1"});
        ASSERT_TRUE(is_there(game->path() / "pack_assets.journal")) << what;
        c.lost(game->path());
        const tree before = snapshot(game->path());
        files left_files = archives_in(game->path());
        std::map<std::string, std::optional<bytes>> left_records = records_in(game->path());

        run_result next = run_packer(game->path(), {"--mods"}); // which changes nothing itself

        if (c.said.rfind("pack_assets: ", 0) == 0) {
            EXPECT_EQ(next.exit_status, 1) << what;
            EXPECT_EQ(next.errors, c.said) << what;
            EXPECT_EQ(snapshot(game->path()), before) << what;
            continue;
        }
        EXPECT_EQ(next.exit_status, 0) << what << ": " << next.errors;
        EXPECT_EQ(next.output.substr(0, next.output.find('\n')), c.said) << what;
        files expected = c.finished ? start.installed : start.before;
        if (start.command[0] == "--restore")
            expected = c.finished ? start.originals : start.before;
        std::map<std::string, std::optional<bytes>> records = records_in(c.finished ? whole->path() : start.game);
        for (const std::string &name : c.left) {
            if (records.count(name))
                records[name] = left_records[name];
            else if (left_files.count(name))
                expected[name] = left_files[name];
            else
                expected.erase(name);
        }
        EXPECT_EQ(archives_in(game->path()), expected) << what;
        EXPECT_EQ(records_in(game->path()), records) << what;
        if (std::find(c.left.begin(), c.left.end(), "gx00.idx") == c.left.end()) {
            EXPECT_EQ(fs::status(game->path() / "gx00.idx").permissions(), read_only) << what;
        }
        EXPECT_EQ(partial_names(snapshot(game->path())), std::vector<std::string>{}) << what;
        EXPECT_FALSE(is_there(game->path() / "pack_assets.journal")) << what;
    }
}

// A recovery whose own calls fail says what it could not do and where the files it
// could not place are, with their bytes, and keeps the journal; the run after it, on a
// sound disk, sets all right.
TEST(game_transaction, a_recovery_that_fails_says_where_the_files_are_and_the_next_sets_right)
{
    scenarios cases;
    const std::string io = std::strerror(EIO);
    const std::string finish = "pack_assets: cannot finish an interrupted pack_assets --install";
    const std::string aside_failure = ": the files aside could not all be removed; the next run of pack_assets goes "
                                      "on from there, and nothing else was done\n";
    struct failing_case {
        std::string title;
        std::size_t start; // of cases.all
        std::string killed_at;
        int time;
        std::vector<std::string> lost; // removed after the kill
        std::string failing;           // the recovery's call that fails, the first time it comes
        std::string after;             // ... or the first time it comes after this call
        bool finished;
        std::string said;
        std::string left, as; // where a file is left, and which file of the run it is
    };
    const failing_case failing_cases[] = {
        {"a new file cannot take its name", 1, "rename gx00.partial.dat gx00.dat", 1, {"gx00.idx.partial.old"},
         "rename gx00.partial.dat gx00.dat", "", true,
         finish + "; gx00.dat could not be put in place (" + io + "): it is gx00.partial.dat; the next run of "
         "pack_assets goes on from there, and nothing else was done\n", "gx00.partial.dat", "gx00.dat"},
        {"an old file cannot go back", 1, "rename pack_assets.partial.journal pack_assets.journal", 2, {},
         "rename gx00.idx.partial.old gx00.idx", "", false,
         "pack_assets: cannot undo an interrupted pack_assets --install; gx00.idx could not be put back (" + io +
         "): it is gx00.idx.partial.old; the next run of pack_assets goes on from there, and nothing else was done\n", "gx00.idx.partial.old", "gx00.idx"},
        {"the new record cannot be made again", 1, "unlink gx00.idx.partial.old", 1, {"original/last-install.txt"},
         "sync original/last-install.partial.txt", "", true,
         finish + "; cannot write original/last-install.partial.txt: " + io + "; the next run of pack_assets goes on from there, and nothing else was done\n", "",
         ""},
        {"the renames are not on the disk", 1, "unlink gx00.idx.partial.old", 1, {"original/last-install.txt"},
         "sync .", "rename original/last-install.partial.txt original/last-install.txt", true,
         finish + "; the renames in the game's folder could not be written to the disk: " + io +
         "; the next run of pack_assets goes on from there, and nothing else was done\n", "", ""},
        {"a file aside cannot be removed", 1, "unlink gx00.idx.partial.old", 1, {}, "unlink gx00.idx.partial.old", "",
         true, "pack_assets: warning: cannot remove gx00.idx.partial.old (" + io + "); the next run of pack_assets "
         "removes it\n" + finish + aside_failure, "gx00.idx.partial.old", ""},
        {"the removals are not on the disk", 1, "unlink gx00.idx.partial.old", 1, {}, "sync .",
         "unlink pnglib.dat.partial.old", true,
         "pack_assets: warning: the files aside are removed, but the disk did not confirm it (" + io + "); the next "
         "run of pack_assets removes pack_assets.journal\n" + finish + ": the disk did not confirm that the files "
         "aside are removed; the next run of pack_assets goes on from there, and nothing else was done\n", "", ""},
    };
    for (const failing_case &c : failing_cases) {
        const scenario &start = cases.all[c.start];
        const std::string what = start.title + ": " + c.title;
        std::unique_ptr<scratch_dir> whole(copy_of(start.game)), game(copy_of(start.game));
        ASSERT_EQ(run_packer(whole->path(), start.command).exit_status, 0) << what;
        run_with(game->path(), start.command, {"FAIL_CALL=" + point_at(start, c.killed_at, c.time), "FAIL_KILL=1"});
        ASSERT_TRUE(is_there(game->path() / "pack_assets.journal")) << what;
        for (const std::string &name : c.lost)
            fs::remove(game->path() / name);
        // The recovery as --mods, which changes nothing itself; its call that is to fail.
        const scenario recovery{what, game->path(), {"--mods"}, {}, {}, {}, true};
        std::vector<std::string> calls = traced_calls(recovery);
        auto from = std::find(calls.begin(), calls.end(), c.after.empty() ? calls.front() : c.after);
        auto failing = std::find(from, calls.end(), c.failing);
        ASSERT_NE(failing, calls.end()) << what << ": " << c.failing;
        const std::string kind = c.failing.substr(0, c.failing.find(' '));
        long number = std::count_if(calls.begin(), failing + 1,
                                    [&](const std::string &call) { return call.rfind(kind + " ", 0) == 0; });

        run_result failed = run_with(game->path(), {"--mods"}, {"FAIL_CALL=" + kind + ":" + std::to_string(number)});

        EXPECT_EQ(failed.exit_status, 1) << what;
        EXPECT_EQ(failed.errors, c.said) << what;
        EXPECT_TRUE(is_there(game->path() / "pack_assets.journal")) << what;
        if (!c.as.empty()) {
            ASSERT_TRUE(is_there(game->path() / c.left)) << what << ": " << c.left;
            EXPECT_EQ(read_file(game->path() / c.left), (c.finished ? start.installed : start.before).at(c.as))
                << what;
        }
        run_result next = run_packer(game->path(), {"--mods"});
        EXPECT_EQ(next.exit_status, 0) << what << ": " << next.errors;
        EXPECT_EQ(archives_in(game->path()), c.finished ? start.installed : start.before) << what << ": "
                                                                                          << next.output;
        EXPECT_EQ(records_in(game->path()), records_in(c.finished ? whole->path() : start.game)) << what;
        EXPECT_EQ(partial_names(snapshot(game->path())), std::vector<std::string>{}) << what;
        EXPECT_FALSE(is_there(game->path() / "pack_assets.journal")) << what;
    }
}

// A recovery's changes of names are on the disk before its journal goes, in every folder
// they are made in: else a power cut could keep the journal's removal and lose a rename
// back, in original/ too, and no run would set that right.
TEST(game_transaction, a_recovery_writes_its_renames_to_the_disk_before_the_journal_goes)
{
    scenarios cases;
    struct recovery_case {
        std::string title;
        std::size_t start; // of cases.all
        std::string killed_at;
        int time;
        std::vector<std::string> lost;
    };
    const recovery_case recoveries[] = {
        {"undone", 0, "rename pack_assets.partial.journal pack_assets.journal", 2, {}},
        {"undone", 1, "rename pack_assets.partial.journal pack_assets.journal", 2, {}},
        {"undone, the old file from original/", 0, "rename pack_assets.partial.journal pack_assets.journal", 2,
         {"gx00.idx.partial.old"}},
        {"finished, the record made again", 1, "unlink gx00.idx.partial.old", 1, {"original/last-install.txt"}},
        {"finished the other way", 1, "rename pack_assets.partial.journal pack_assets.journal", 2,
         {"gx00.idx.partial.old"}},
    };
    for (const recovery_case &c : recoveries) {
        const scenario &start = cases.all[c.start];
        const std::string what = start.title + ", " + c.title;
        std::unique_ptr<scratch_dir> game(copy_of(start.game));
        run_with(game->path(), start.command, {"FAIL_CALL=" + point_at(start, c.killed_at, c.time), "FAIL_KILL=1"});
        for (const std::string &name : c.lost)
            fs::remove(game->path() / name);
        const std::vector<std::string> calls = traced_calls({what, game->path(), {"--mods"}, {}, {}, {}, true});
        auto gone = std::find(calls.begin(), calls.end(), "unlink pack_assets.journal");
        ASSERT_NE(gone, calls.end()) << what;
        long changes = 0;
        for (auto call = calls.begin(); call != gone; ++call) {
            const std::string kind = call->substr(0, call->find(' '));
            if (kind != "rename" && kind != "unlink")
                continue;
            // The folder of the name it takes or frees.
            const std::string path = call->substr(call->rfind(' ') + 1);
            const std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
            EXPECT_NE(std::find(call, gone, "sync " + folder), gone) << what << ": " << *call;
            ++changes;
        }
        EXPECT_GT(changes, 0) << what;
    }
}

// An original that changes while a recovery copies it back (the player putting files into
// original/ meanwhile) is not put in place: the recovery fails naming it, and the next run,
// with original/ as it was, sets all right.
TEST(game_transaction, an_original_that_changes_while_a_recovery_copies_it_is_not_put_in_place)
{
    scenarios cases;
    const scenario &start = cases.all[0];
    std::unique_ptr<scratch_dir> game(copy_of(start.game));
    run_with(game->path(), start.command,
             {"FAIL_CALL=" + point_at(start, "rename pack_assets.partial.journal pack_assets.journal", 2),
              "FAIL_KILL=1"});
    fs::remove(game->path() / "gx00.idx.partial.old");
    const fs::path original = game->path() / "original" / "gx00.idx";
    const bytes kept = read_file(original);
    // Held just before original/gx00.idx is opened to be copied: after it was checked.
    std::unique_ptr<scratch_dir> copy(copy_of(game->path()));
    const std::string hold = point_at({start.title, copy->path(), {"--mods"}, {}, {}, {}, true},
                                      "open original/gx00.idx", 2);
    held_run held(game->path(), {"--mods"}, hold);
    ASSERT_TRUE(held.held());
    write_file(original, {'m', 'i', 'n', 'e'});
    run_result run = held.release();

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "pack_assets: cannot undo an interrupted pack_assets --install; original/gx00.idx changed "
                          "while it was copied; the next run of pack_assets goes on from there, and nothing else was done\n");
    EXPECT_EQ(read_file(game->path() / "gx00.idx"), start.installed.at("gx00.idx"));
    EXPECT_TRUE(is_there(game->path() / "pack_assets.journal"));
    write_file(original, kept);
    run_result next = run_packer(game->path(), {"--mods"});
    EXPECT_EQ(next.exit_status, 0) << next.errors;
    EXPECT_EQ(archives_in(game->path()), start.before);
    EXPECT_EQ(partial_names(snapshot(game->path())), std::vector<std::string>{});
}

#endif

// A plain pack never writes into the copy of the game's own files that --install keeps,
// named from the game's folder or from anywhere else.
TEST(game_transaction, a_pack_into_the_kept_originals_is_refused)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    scratch_dir elsewhere;
    fs::create_directory(elsewhere / "bmp");
    write_file(elsewhere / "bmp" / "00000.bmp", bmp_of_words(1, 1, {3}));
    tree before = snapshot(game.path());
    const std::pair<fs::path, std::string> cases[] = {
        {game.path(), "original"},
        {game.path(), "./original/"},
        {elsewhere.path(), (game / "original").string()},
    };
    for (const auto &[from, folder] : cases) {
        run_result run = run_packer(from, {folder});
        EXPECT_EQ(run.exit_status, 1) << folder;
        EXPECT_EQ(run.errors, "pack_assets: will not write into " + fs::path(folder).generic_string() +
                                  ": it holds the game's own files that pack_assets --install keeps; name another "
                                  "folder\n") << folder;
    }
    EXPECT_EQ(snapshot(game.path()), before);

    // A copy the player made, which an install takes as the originals.
    game_folder by_hand;
    fs::create_directory(by_hand / "original");
    for (const char *name : archive_names)
        fs::copy_file(by_hand / name, by_hand / "original" / name);
    tree kept = snapshot(by_hand.path());
    run_result run = run_packer(by_hand.path(), {"original"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(snapshot(by_hand.path()), kept);
}

// A file an interrupted run of a version that kept no journal left aside, whose name a
// file took since: it stays, and while it is there no message advises taking the game's
// files as they are for its own, which would lose it.
TEST(game_transaction, a_file_left_aside_without_a_journal_stays_and_no_advice_takes_the_game_as_it_is)
{
    scenarios cases;
    for (const char *command : {"--install", "--restore"}) {
        std::unique_ptr<scratch_dir> game(copy_of(cases.reinstall.path()));
        fs::rename(game->path() / "gx00.idx", game->path() / "gx00.idx.partial.old");
        write_file(game->path() / "gx00.idx", {'u', 'p', 'd', 'a', 't', 'e'});
        tree before = snapshot(game->path());

        run_result run = run_packer(game->path(), {command});

        EXPECT_EQ(run.exit_status, 1) << command;
        EXPECT_EQ(run.errors, "pack_assets: cannot " + std::string(command + 2) + ": gx00.idx is neither the game's "
                              "own (original/gx00.idx) nor what the last install put there; nothing was changed. "
                              "gx00.idx.partial.old, left by an interrupted run, may hold the file the game had: keep "
                              "it, and put it back in place of its file if it is the game's own\n")
            << command;
        EXPECT_EQ(snapshot(game->path()), before) << command;
    }
}

// A file at the place aside of a game file that the run moves (one a version that kept no
// journal left, where the name was taken again) stops the run before it moves any, and is
// named; nothing is changed, that file neither.
TEST(game_transaction, a_file_in_the_way_of_a_move_aside_is_named_and_nothing_changed)
{
    scenarios cases;
    for (const char *command : {"--install", "--restore"}) {
        std::unique_ptr<scratch_dir> game(copy_of(cases.reinstall.path()));
        write_file(game->path() / "pnglib.dat.partial.old", {'m', 'i', 'n', 'e'});
        tree before = snapshot(game->path());

        run_result run = run_packer(game->path(), {command});

        EXPECT_EQ(run.exit_status, 1) << command;
        EXPECT_EQ(run.errors, "pack_assets: cannot move pnglib.dat aside: pnglib.dat.partial.old is in the way; "
                              "nothing was changed\n") << command;
        EXPECT_EQ(snapshot(game->path()), before) << command;
    }
}

// Game files that are links are not replaced, and the message says so.
TEST(game_transaction, game_files_that_are_links_are_named)
{
    game_folder game;
    game.edit();
    fs::create_directory(game / "data");
    fs::rename(game / "gx00.dat", game / "data" / "gx00.dat");
    fs::create_symlink("data/gx00.dat", game / "gx00.dat");
    tree before = snapshot(game.path());

    run_result install = run_packer(game.path(), {"--install"});

    EXPECT_EQ(install.exit_status, 1);
    EXPECT_EQ(install.errors, "pack_assets: cannot install: gx00.dat is no file (a link or a folder): --install "
                              "replaces only files; put the file itself in the game's folder; nothing was changed\n");
    EXPECT_EQ(snapshot(game.path()), before);
}

} // namespace

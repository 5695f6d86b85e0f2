// A power cut, replayed. A run is recorded by the fail_calls shim (FAIL_RECORD): each call
// that changed the disk, with the inodes it named, every file the run made kept by a link.
// From that record this rebuilds what the disk may hold had the power gone after any of
// the calls:
// - a sync of a folder makes last every change of a name in it made before the sync (a
//   rename between two folders needs both); each change made since may have reached the
//   disk or not, each on its own, in any combination. POSIX promises no order, and
//   network and FUSE file systems and some drivers of USB sticks keep none (ext4 and XFS
//   keep one folder's changes in order, and never show most of these states);
// - a file's bytes last once it was synced after its last change; a file not synced by
//   then is taken as empty, as delayed allocation leaves it.
#pragma once

#include "fixture.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct recorded_call {
    std::string kind; // create mkdir rename link unlink rmdir write sync
    unsigned long long folder = 0, to_folder = 0, inode = 0;
    std::string name, to_name;
    bool changes_names() const { return kind != "write" && kind != "sync"; }
};

// What a disk holds: each path below the folder, with the inode whose bytes a file has
// (0 for an empty file), or nothing for a folder.
using disk = std::map<std::string, std::optional<unsigned long long>>;

class recorded_run {
public:
    // Runs pack_assets with args in a copy of game, recorded; settings go to its
    // environment. The shim's build only.
    recorded_run(const fs::path &game, const std::vector<std::string> &args, std::vector<std::string> settings = {});
    recorded_run(const recorded_run &) = delete;
    recorded_run &operator=(const recorded_run &) = delete;

    const run_result &result() const { return result_; }
    const std::vector<recorded_call> &calls() const { return calls_; }
    // The changes of names among the first done calls that no sync has made last yet.
    std::vector<std::size_t> pending(std::size_t done) const;
    // The disk after the first done calls, when of the pending ones only those that kept
    // says (one each, in their order) reached it.
    disk after(std::size_t done, const std::vector<bool> &kept) const;
    // Writes a disk into an empty folder.
    void write(const disk &state, const fs::path &folder) const;
    // From now on the syncs for which forget says so count as never made, as by a version
    // of the program that did not make them.
    void forget_syncs(const std::function<bool(std::size_t, const recorded_call &)> &forget);

private:
    using entries = std::map<std::pair<unsigned long long, std::string>, std::pair<unsigned long long, bool>>;
    bool bytes_known(unsigned long long inode, std::size_t done) const;
    void durable_points();

    scratch_dir game_, kept_; // the copy the run worked in; its record and a link of every file
    unsigned long long root_ = 0;
    entries initial_; // (folder, name) -> (inode, is a folder)
    std::vector<recorded_call> calls_;
    std::vector<bool> forgotten_;
    std::vector<std::size_t> durable_at_; // for each call, the calls done by which it lasts
    std::set<unsigned long long> folders_;
    std::map<unsigned long long, std::size_t> bytes_known_from_; // the files the run wrote
    run_result result_;
};

// Each way the pending changes after done calls may have reached the disk: all of them
// where they are few (at most 2^max_all), else a sample of samples ways, among them all,
// none, each alone and each but one. Seeded, so that a test sees the same ways each time.
std::vector<std::vector<bool>> ways_to_keep(std::size_t pending, std::size_t max_all, std::size_t samples,
                                            unsigned seed);

/*
 * Records one run of the packer as a list of calls and works out which folder trees a power cut
 * after a given number of them could leave. The constructor runs the program and notes how many
 * calls must be done before each change lasts. At a chosen point, pending lists the changes still
 * in doubt, ways_to_keep gives choices among them, after replays the calls for one choice, and
 * write puts that tree on disk. The choice must be made for the pending list of the same point.
 */
#include "power_cut.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace {

unsigned long long inode_of(const fs::path &path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    return fields;
}

// After the kind come an inode for write and sync; folder, name, folder, name, inode for rename
// and link; folder, name, inode for the rest. A line with too few fields throws.
recorded_call call_of(const std::string &line)
{
    std::vector<std::string> f = fields_of(line);
    recorded_call call;
    call.kind = f.at(0);
    if (call.kind == "write" || call.kind == "sync") {
        call.inode = std::stoull(f.at(1));
    } else if (call.kind == "rename" || call.kind == "link") {
        call.folder = std::stoull(f.at(1)), call.name = f.at(2);
        call.to_folder = std::stoull(f.at(3)), call.to_name = f.at(4), call.inode = std::stoull(f.at(5));
    } else {
        call.folder = std::stoull(f.at(1)), call.name = f.at(2), call.inode = std::stoull(f.at(3));
    }
    return call;
}

} // namespace

recorded_run::recorded_run(const fs::path &game, const std::vector<std::string> &args, std::vector<std::string> settings)
{
    fs::copy(game, game_.path(), fs::copy_options::recursive);
    root_ = inode_of(game_.path());
    // The folder as the run finds it, every file kept by a link, as the shim keeps those
    // the run makes.
    for (const auto &entry : fs::recursive_directory_iterator(game_.path())) {
        unsigned long long inode = inode_of(entry.path());
        bool folder = entry.is_directory() && !entry.is_symlink();
        initial_[{inode_of(entry.path().parent_path()), entry.path().filename().string()}] = {inode, folder};
        // The link holds the inode after the run unlinks or replaces the file, so its bytes stay
        // readable and its number is not reused. Hard links need both scratch folders on one file
        // system.
        if (entry.is_regular_file() && !entry.is_symlink())
            fs::create_hard_link(entry.path(), kept_ / std::to_string(inode));
    }
#ifdef FAIL_CALLS_PATH
    settings.insert(settings.end(), {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_RECORD=" + kept_.path().string()});
#else
    ADD_FAILURE() << "a run is recorded by the file call shim, which this build has not";
#endif
    result_ = run_program(PACK_ASSETS_PATH, game_.path(), args, settings);
    std::ifstream record(kept_ / "record");
    for (std::string line; std::getline(record, line);)
        calls_.push_back(call_of(line));
    // durable_points reads forgotten_ for each sync, so it must have its full size first.
    forgotten_.assign(calls_.size(), false);
    durable_points();
    for (const auto &[entry, inode] : initial_)
        if (inode.second)
            folders_.insert(inode.first);
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        const recorded_call &call = calls_[i];
        if (call.kind == "mkdir")
            folders_.insert(call.inode);
        // The bytes of a file last from the first sync after its last change.
        if (call.kind == "create" || call.kind == "write") {
            // A later write to the same inode replaces the entry, so the last change decides. With
            // create 0, write 1 and sync 2, the bytes are known from 3 calls done. Without a sync
            // the value is one past the number of calls.
            std::size_t j = i + 1;
            while (j < calls_.size() && !(calls_[j].kind == "sync" && calls_[j].inode == call.inode))
                ++j;
            bytes_known_from_[call.inode] = j < calls_.size() ? j + 1 : calls_.size() + 1;
        }
    }
}

void recorded_run::forget_syncs(const std::function<bool(std::size_t, const recorded_call &)> &forget)
{
    for (std::size_t i = 0; i < calls_.size(); ++i)
        forgotten_[i] = forgotten_[i] || (calls_[i].kind == "sync" && forget(i, calls_[i]));
    durable_points();
}

// A change of a name lasts once each folder it changes has been synced after it.
void recorded_run::durable_points()
{
    durable_at_.assign(calls_.size(), calls_.size() + 1);
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        if (!calls_[i].changes_names())
            continue;
        std::size_t lasts = 0;
        // The later of the two folders decides. If call 2 is a rename, call 3 syncs the old folder
        // and call 6 the new one, the points are 4 and 7, so the rename is pending until 7 calls
        // are done.
        for (unsigned long long folder : {calls_[i].folder, calls_[i].to_folder}) {
            if (folder == 0)
                continue;
            std::size_t j = i + 1;
            while (j < calls_.size() && !(calls_[j].kind == "sync" && calls_[j].inode == folder && !forgotten_[j]))
                ++j;
            lasts = std::max(lasts, j < calls_.size() ? j + 1 : calls_.size() + 1);
        }
        durable_at_[i] = lasts;
    }
}

std::vector<std::size_t> recorded_run::pending(std::size_t done) const
{
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < done && i < calls_.size(); ++i)
        if (calls_[i].changes_names() && durable_at_[i] > done)
            waiting.push_back(i);
    return waiting;
}

bool recorded_run::bytes_known(unsigned long long inode, std::size_t done) const
{
    auto known = bytes_known_from_.find(inode);
    // A file the run found, and never wrote, has its bytes all along.
    return known == bytes_known_from_.end() || known->second <= done;
}

disk recorded_run::after(std::size_t done, const std::vector<bool> &kept) const
{
    std::vector<std::size_t> waiting = pending(done);
    std::set<std::size_t> lost;
    for (std::size_t k = 0; k < waiting.size(); ++k)
        if (!kept.at(k))
            lost.insert(waiting[k]);
    entries names = initial_;
    for (std::size_t i = 0; i < done && i < calls_.size(); ++i) {
        const recorded_call &call = calls_[i];
        if (!call.changes_names() || lost.count(i))
            continue;
        auto from = names.find({call.folder, call.name});
        // A lost earlier change can leave the name missing or on another inode, and then nothing
        // is erased. If the create of tmp was lost but its rename to a was kept, tmp is not found
        // and a still gets the inode.
        bool was_there = from != names.end() && from->second.first == call.inode;
        if (call.kind == "create" || call.kind == "mkdir") {
            names[{call.folder, call.name}] = {call.inode, call.kind == "mkdir"};
        } else if (call.kind == "rename" || call.kind == "link") {
            // What moves is the inode: its old name goes where the disk still has it there.
            if (call.kind == "rename" && was_there)
                names.erase(from);
            // The old entry may be missing, so folders_ tells whether the inode is a folder.
            names[{call.to_folder, call.to_name}] = {call.inode, folders_.count(call.inode) > 0};
        } else if (was_there) { // unlink, rmdir
            names.erase(from);
        }
    }
    disk state;
    std::set<unsigned long long> seen;
    std::function<void(unsigned long long, const std::string &)> walk = [&](unsigned long long folder,
                                                                             const std::string &prefix) {
        // When one rename of a folder is lost and the next is kept, the folder can stand under two
        // names. Its contents are listed under the first one walked, and the second shows as an
        // empty folder.
        if (!seen.insert(folder).second)
            return;
        for (auto it = names.lower_bound({folder, ""}); it != names.end() && it->first.first == folder; ++it) {
            std::string path = prefix + it->first.second;
            if (it->second.second) {
                state[path] = std::nullopt;
                walk(it->second.first, path + "/");
            } else {
                state[path] = bytes_known(it->second.first, done) ? it->second.first : 0;
            }
        }
    };
    // Only what the root leads to is listed: a file made in a folder whose mkdir was lost drops
    // out.
    walk(root_, "");
    return state;
}

void recorded_run::write(const disk &state, const fs::path &folder) const
{
    // The map sorts a folder before the paths inside it, so the parent exists before a file is
    // copied into it. copy_file throws if the target is already there.
    for (const auto &[path, inode] : state) {
        if (!inode)
            fs::create_directories(folder / path);
        else if (*inode == 0)
            write_file(folder / path, {});
        else
            fs::copy_file(kept_ / std::to_string(*inode), folder / path);
    }
}

std::vector<std::vector<bool>> ways_to_keep(std::size_t pending, std::size_t max_all, std::size_t samples,
                                            unsigned seed)
{
    std::vector<std::vector<bool>> ways;
    if (pending <= max_all) {
        // Bit k tells whether change k is kept: with 3 pending, bits 5 gives kept, lost, kept.
        // With none pending there is one empty way, so the point is still tried. The shift needs
        // pending below 64.
        for (unsigned long long bits = 0; bits < (1ull << pending); ++bits) {
            std::vector<bool> way(pending);
            for (std::size_t k = 0; k < pending; ++k)
                way[k] = (bits >> k) & 1;
            ways.push_back(way);
        }
        return ways;
    }
    // The fixed ways number 2 + 2 * pending and are returned even when samples is smaller. With 10
    // pending and samples 50, 22 are fixed and 28 random.
    ways.push_back(std::vector<bool>(pending, true));
    ways.push_back(std::vector<bool>(pending, false));
    for (std::size_t k = 0; k < pending; ++k) {
        std::vector<bool> alone(pending, false), all_but(pending, true);
        alone[k] = true, all_but[k] = false;
        ways.push_back(alone);
        ways.push_back(all_but);
    }
    std::mt19937 random(seed);
    while (ways.size() < samples) {
        std::vector<bool> way(pending);
        for (std::size_t k = 0; k < pending; ++k)
            way[k] = random() & 1;
        ways.push_back(way);
    }
    return ways;
}

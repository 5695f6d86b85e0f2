// window_reading: what the mods window reads when it opens or comes back to the front, timed
// without a display: the rows from the names, then every mod's state and the game's, then
// the player's edits. Run in a game's folder; the benchmark times it and its peak memory.
#include "format/report.h"
#include "programs/mod_manager/model.h"

#include <chrono>
#include <cstdio>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    quiet_reporter quiet;
    mods_model model;
    auto start = std::chrono::steady_clock::now();
    model.list(quiet);
    double listed = seconds_since(start);
    model.read_states(quiet);
    double states = seconds_since(start);
    model.read_edits(quiet);
    double edits = seconds_since(start);
    std::printf("%.3f %.3f %.3f %zu\n", listed, states, edits, model.rows().size());
    return 0;
}

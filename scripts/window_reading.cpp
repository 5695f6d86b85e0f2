// window_reading: what the mods window reads when it opens or comes back to the front, timed
// without a display: the rows from the names, then every mod's state and the game's, then
// the player's edits; and then the thumbnails of every picture of the game's own, as the
// window makes them when they are scrolled into sight, and of every mod's pictures beside
// them. Run in a game's folder; the benchmark times it and its peak memory.
#include "format/report.h"
#include "programs/mod_manager/model.h"
#include "programs/mod_manager/pictures.h"

#include <algorithm>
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
    // As the window draws them: each made, then the game's files closed until the next draw.
    thumbnails thumbs;
    std::size_t made = 0;
    auto drawn = std::chrono::steady_clock::now();
    for (const window_row &row : model.rows()) {
        picture_source source{row.what == window_row::kind::mod ? picture_source::kind::mod : picture_source::kind::game,
                              row.what == window_row::kind::mod ? row.file : ""};
        for (const picture_ref &picture : row.pictures) {
            thumbs.get({picture_source::kind::game, ""}, picture);
            if (row.what == window_row::kind::mod)
                thumbs.get(source, picture);
            if (++made % 12 == 0) // a screenful of tiles
                thumbs.close_files();
        }
    }
    double per_thumbnail = seconds_since(drawn) / double(std::max<std::size_t>(made, 1));
    std::printf("%.3f %.3f %.3f %zu %zu %.6f\n", listed, states, edits, model.rows().size(), made, per_thumbnail);
    return 0;
}

/*
 * Builds the window and turns its buttons, keys and drops into calls of mods_model. Slow work goes
 * through worker_ in two ways: read_states() fills a copy of the model, which replaces model_ when
 * done, while run() lets an operation work on model_ itself with the buttons off. reading_,
 * waiting_ and read_again_ keep the two apart: an operation asked for during a reading waits for
 * its end, and a change made meanwhile has the folder read anew. The grid shows the chosen row's
 * pictures through thumbs_, which must let go of the game's files while an operation runs.
 */
#include "programs/mod_manager/window.h"
#include "format/failure.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
// POSIX leaves it to the program to declare this. It is handed to the opener, which needs the
// session's variables to find the desktop.
extern char **environ;
#endif

namespace fs = std::filesystem;

namespace {

// Opens a file with the system's program for its kind, as a double-click on it would.
bool open_with_system(const fs::path &file)
{
#ifdef _WIN32
    // ShellExecuteW tells success by a value above 32; lower ones are error codes.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", fs::absolute(file).c_str(), nullptr, nullptr,
                                                   SW_SHOWNORMAL)) > 32;
#else
    std::string path = fs::absolute(file).string();
    char opener[] = "xdg-open";
    char *argv[] = {opener, path.data(), nullptr};
    pid_t child;
    // Zero says that the opener was started, not that it found a program for the file.
    return posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) == 0;
#endif
}

std::vector<fs::path> paths_in_drop(const std::string &text)
{
    std::vector<fs::path> paths;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // getline() cuts at the newline only, so the carriage return of a CR LF ending is still
        // there.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.rfind("file://", 0) == 0) {
            line = line.substr(7);
            std::string decoded;
            // A code is three characters: i moves on by two here and by one in the loop.
            for (std::size_t i = 0; i < line.size(); ++i)
                if (line[i] == '%' && i + 2 < line.size())
                    decoded += char(std::stoi(line.substr(i + 1, 2), nullptr, 16)), i += 2;
                else
                    decoded += line[i];
            line = decoded;
        }
        if (!line.empty())
            paths.push_back(fs::u8path(line));
    }
    return paths;
}

} // namespace

// The list of rows: Space turns a mod on or off, Alt+Up and Alt+Down move it, and zips or
// folders dropped onto it are added.
class mods_list : public Fl_Hold_Browser {
public:
    mods_list(int x, int y, int w, int h, mods_window &window) : Fl_Hold_Browser(x, y, w, h), window_(window) {}

    int handle(int event) override
    {
        // Space and Alt with an arrow are taken before the browser sees them, since it has its own
        // use for keys that move the selection. Returning 1 tells FLTK that the event is used up.
        if (event == FL_KEYBOARD && Fl::event_key() == ' ') {
            window_.toggle_row();
            return 1;
        }
        if (event == FL_KEYBOARD && Fl::event_state(FL_ALT) &&
            (Fl::event_key() == FL_Up || Fl::event_key() == FL_Down)) {
            window_.move_row(Fl::event_key() == FL_Up ? -1 : 1);
            return 1;
        }
        // FLTK hands over the dropped text, as FL_PASTE, only to a widget that answered 1 to
        // these.
        if (event == FL_DND_ENTER || event == FL_DND_DRAG || event == FL_DND_RELEASE)
            return 1;
        if (event == FL_PASTE) {
            window_.add_dropped(paths_in_drop(Fl::event_text()));
            return 1;
        }
        // The browser goes first, so that row_chosen() finds the new line in value().
        int used = Fl_Hold_Browser::handle(event);
        if (event == FL_KEYBOARD || event == FL_PUSH || event == FL_RELEASE)
            window_.row_chosen();
        return used;
    }

private:
    mods_window &window_;
};

// The pictures of a row, each the game's own beside the new one (a mod's, the player's),
// with its number below, and where another wins it, which. Made when shown.
class picture_grid : public Fl_Widget {
public:
    // With a side of 64 a tile is 144 × 102: the pictures start 4 and 76 pixels from its left, and
    // the two lines of text stand at 82 and 95 below its top. draw_tile() relies on these numbers.
    static constexpr int tile_w = 2 * thumbnails::side + 16, tile_h = thumbnails::side + 38;

    picture_grid(int x, int y, int w, int h, thumbnails &thumbs) : Fl_Widget(x, y, w, h), thumbs_(thumbs) {}

    void show_row(const window_row &row, const mods_model &model)
    {
        // The row is copied, so the grid does not depend on rows_, which every reading replaces.
        // Of the model only the address is kept, so it must outlive the grid's use of it.
        row_ = row;
        model_ = &model;
        // chosen_ goes back to the first tile while chosen_picture_ is left alone: that is what
        // lets the choice come back after a moment with an empty row.
        chosen_ = 0;
        version_ = 0;
        // Before choose(), which works out the scroll position from the grid's new width.
        fit();
        // The picture chosen stays chosen where the row has it: once the folder has been read
        // again (after an action, F5, or the window coming to the front, while which the
        // row's pictures are gone a moment), or in another row.
        if (chosen_picture_) {
            auto kept = std::find(row_.pictures.begin(), row_.pictures.end(), *chosen_picture_);
            if (kept != row_.pictures.end())
                choose(std::size_t(kept - row_.pictures.begin()));
        }
        redraw();
    }
    void fit()
    {
        // As wide as the pane beside its scroll bar, so that no bare strip is left at its right.
        int width = std::max(tile_w, parent()->w() - 20), columns = width / tile_w;
        // Rounded up: 7 pictures in 3 columns take (7 + 2) / 3 = 3 rows.
        int rows = int((row_.pictures.size() + std::size_t(columns) - 1) / std::size_t(columns));
        size(width, std::max(parent()->h() - 4, rows * tile_h));
    }
    const window_row &row() const { return row_; }
    // False for a row without pictures, where chosen_ is 0 as well; chosen() may be called only
    // when this is true.
    bool has_chosen() const { return chosen_ < row_.pictures.size(); }
    picture_ref chosen() const { return row_.pictures[chosen_]; }
    void choose(std::size_t index)
    {
        // An index past the end is ignored, so Right, Down and a click below the last tile need no
        // test of their own.
        if (index >= row_.pictures.size())
            return;
        chosen_ = index;
        // Remembered by archive and number, since its index may differ after a reading or in
        // another row.
        chosen_picture_ = row_.pictures[index];
        version_ = 0;
        auto *scroll = static_cast<Fl_Scroll *>(parent());
        // Measured from the grid's own top, as y() moves when the pane scrolls. A tile already
        // wholly in sight moves nothing; otherwise one row is left above it: in 3 columns tile 7
        // has its top at 204, and the pane goes to 102.
        int top = tile_top(index) - y();
        if (top < scroll->yposition() || top + tile_h > scroll->yposition() + scroll->h())
            scroll->scroll_to(0, std::max(0, top - tile_h));
        redraw();
    }

    void draw() override
    {
        // The grid is as tall as all its rows, so drawing is held to the pane.
        fl_push_clip(parent()->x(), parent()->y(), parent()->w(), parent()->h());
        fl_color(FL_BACKGROUND2_COLOR);
        fl_rectf(x(), y(), w(), h());
        int columns = std::max(1, w() / tile_w);
        // Only the rows of tiles in sight are drawn, and their pictures made.
        int first = std::max(0, (parent()->y() - y()) / tile_h), last = (parent()->y() + parent()->h() - y()) / tile_h;
        // With the grid's top 250 pixels above that of a pane 420 high, rows 250 / 102 = 2 to 670
        // / 102 = 6 are drawn.
        for (int r = first; r <= last; ++r)
            for (int c = 0; c < columns; ++c) {
                std::size_t index = std::size_t(r * columns + c);
                // The last row may be part filled, and rows past it may be in sight.
                if (index < row_.pictures.size())
                    draw_tile(index, x() + c * tile_w, y() + r * tile_h);
            }
        fl_pop_clip();
        thumbs_.close_files(); // no file of the game held open between draws
    }

    int handle(int event) override
    {
        int columns = std::max(1, w() / tile_w);
        switch (event) {
        case FL_FOCUS:
        case FL_UNFOCUS:
            redraw();
            return 1;
        case FL_PUSH: {
            // Without the focus the arrow keys would not come here.
            take_focus();
            // The width is seldom a whole number of tiles; a click in the strip to the right of
            // the last column is used up but chooses nothing.
            int column = (Fl::event_x() - x()) / tile_w;
            if (column >= columns)
                return 1;
            // The row is found first, then multiplied by the columns: 250 pixels down and 150
            // across, in 3 columns, is row 2, column 1, index 7.
            std::size_t index = std::size_t((Fl::event_y() - y()) / tile_h * columns + column);
            // A click on the tile already chosen turns to the picture's next version, as Space
            // does.
            if (index == chosen_)
                next_version();
            else
                choose(index);
            return 1;
        }
        case FL_KEYBOARD:
            switch (Fl::event_key()) {
            case FL_Left:
                // 1 is returned even where there is nowhere to go, since FLTK moves the focus to
                // another widget on an arrow key that nobody took.
                return chosen_ > 0 ? (choose(chosen_ - 1), 1) : 1;
            case FL_Right:
                return choose(chosen_ + 1), 1;
            case FL_Up:
                return chosen_ >= std::size_t(columns) ? (choose(chosen_ - std::size_t(columns)), 1) : 1;
            case FL_Down:
                return choose(chosen_ + std::size_t(columns)), 1;
            case ' ':
                return next_version(), 1;
            default:
                return 0;
            }
        default:
            return Fl_Widget::handle(event);
        }
    }

private:
    int tile_top(std::size_t index) const
    {
        int columns = std::max(1, w() / tile_w);
        return y() + int(index / std::size_t(columns)) * tile_h;
    }

    // The versions of the chosen picture, shown in turn: the row's own first, then those of
    // the other mods that give it, in their order.
    std::vector<std::string> versions_of(const picture_ref &picture) const
    {
        // For the row of b.zip, with the givers a.zip, b.zip and c.zip, this gives b.zip, a.zip,
        // c.zip. The row's own file is put first even when the givers do not name it, as before
        // the states are read, so the list is never empty.
        std::vector<std::string> versions = model_ ? model_->givers(picture) : std::vector<std::string>();
        auto own = std::find(versions.begin(), versions.end(), row_.file);
        if (own != versions.end())
            versions.erase(own);
        versions.insert(versions.begin(), row_.file);
        return versions;
    }

    void next_version()
    {
        if (has_chosen() && row_.what == window_row::kind::mod && versions_of(chosen()).size() > 1) {
            // It only counts up; source_of() brings it back into range by the remainder.
            ++version_;
            redraw();
        }
    }

    // Where the new picture of a tile comes from, and what its label says.
    picture_source source_of(const picture_ref &picture, std::size_t index, std::string &said) const
    {
        std::string winner = model_ ? model_->winner(picture) : "";
        if (row_.what == window_row::kind::game)
            return {picture_source::kind::game, ""};
        // An edit is always shown from bmp/ or png/, even where a mod wins the picture; only the
        // label tells of that.
        if (row_.what == window_row::kind::edits) {
            if (!winner.empty() && winner != "your edit")
                said = "won by " + winner;
            return {picture_source::kind::folder, ""};
        }
        std::string shown_mod = row_.file;
        std::vector<std::string> versions = versions_of(picture);
        // Only the chosen tile turns through the versions, and its label then takes the place of
        // "won by". With version_ at 4 and 3 versions, 4 % 3 = 1 shows the second, labelled "(2 of
        // 3)".
        if (index == chosen_ && versions.size() > 1) {
            shown_mod = versions[version_ % versions.size()];
            said = shown_mod + " (" + std::to_string(version_ % versions.size() + 1) + " of " +
                   std::to_string(versions.size()) + ")";
        } else if (!winner.empty() && winner != row_.file) {
            said = "won by " + winner;
        }
        return {picture_source::kind::mod, shown_mod};
    }

    void draw_tile(std::size_t index, int tx, int ty)
    {
        const picture_ref picture = row_.pictures[index];
        bool chosen = index == chosen_;
        // The chosen tile stays marked in grey while another widget has the focus, so one can see
        // which picture "Edit this picture" means.
        fl_color(chosen ? (Fl::focus() == this ? FL_SELECTION_COLOR : FL_DARK3) : FL_BACKGROUND2_COLOR);
        fl_rectf(tx + 1, ty + 1, tile_w - 2, tile_h - 2);
        std::string said;
        // Called before any text is drawn, as it also fills said.
        picture_source source = source_of(picture, index, said);
        // The left place is the game's own picture in every row; the game's row leaves the right
        // one empty, as it would show the same again.
        draw_picture(thumbs_.get({picture_source::kind::game, ""}, picture), tx + 4, ty + 4);
        if (row_.what != window_row::kind::game)
            draw_picture(thumbs_.get(source, picture), tx + 12 + thumbnails::side, ty + 4);
        fl_color(chosen && Fl::focus() == this ? FL_WHITE : FL_FOREGROUND_COLOR);
        fl_font(FL_HELVETICA, 11);
        // A long mod's name stops at the tile's edge rather than run into the next tile.
        fl_push_clip(tx + 1, ty + 1, tile_w - 2, tile_h - 2);
        fl_draw(picture_name(picture).c_str(), tx + 4, ty + thumbnails::side + 18);
        if (!said.empty())
            fl_draw(said.c_str(), tx + 4, ty + thumbnails::side + 31);
        fl_pop_clip();
    }

    static void draw_picture(Fl_RGB_Image *image, int px, int py)
    {
        // No picture, or one that cannot be read, gives an empty frame of full size, so the tile
        // keeps its shape.
        if (!image) {
            fl_color(FL_DARK1);
            fl_rect(px, py, thumbnails::side, thumbnails::side);
            return;
        }
        // Centred in its square: an image of 64 × 32 is drawn 16 pixels lower.
        image->draw(px + (thumbnails::side - image->w()) / 2, py + (thumbnails::side - image->h()) / 2);
    }

    thumbnails &thumbs_;
    window_row row_;
    const mods_model *model_ = nullptr;
    std::size_t chosen_ = 0, version_ = 0;
    std::optional<picture_ref> chosen_picture_;
};

namespace {

// FLTK calls plain functions with an untyped pointer. Naming the member function as a template
// argument makes such a function for it, with nothing to store.
template <void (mods_window::*action)()> void call(Fl_Widget *, void *window)
{
    (static_cast<mods_window *>(window)->*action)();
}

// The failure is handed back as text, so that reload() can show the rows there are before it tells
// of it.
void quiet_list(mods_model &model, std::string &failure)
{
    quiet_reporter quiet;
    try {
        model.list(quiet);
    } catch (const pack_failure &error) {
        failure = error.reason;
    }
}

} // namespace

// The worker's callbacks use progress_ and other widgets which the body makes only afterwards.
// That holds because no job is started in here; the first comes with reload().
mods_window::mods_window(fs::path unpacker)
    : Fl_Double_Window(1000, 720), unpacker_(std::move(unpacker)),
      worker_({[this](const std::string &line) { log(line); }, [this](const std::string &line) { log(line, true); },
               [this](const std::string &step, std::uint64_t done, std::uint64_t total) {
                   // A total of 0 becomes 1, so the bar never has an empty range, and done is held
                   // to total.
                   progress_->maximum(float(std::max<std::uint64_t>(total, 1)));
                   progress_->value(float(std::min(done, total)));
                   show_status(step + "\u2026", false);
               },
               [this](const std::vector<std::string> &about, const std::string &question) {
                   return ask(about, question);
               }})
{
    game_line_ = new Fl_Box(5, 5, 760, 26);
    game_line_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    take_update_ = button(770, 5, 225, "Take the &game's files as its own", FL_ALT + 'g', &mods_window::take_update);
    take_update_->hide();
    list_ = new mods_list(5, 36, 460, 420, *this);
    // Static, because the browser keeps the pointer and not a copy; the 0 ends the list.
    static const int columns[] = {34, 210, 0};
    list_->column_widths(columns);
    list_->column_char('\t');
    list_->callback([](Fl_Widget *, void *window) { static_cast<mods_window *>(window)->row_chosen(); }, this);
    scroll_ = new Fl_Scroll(470, 36, 525, 420);
    scroll_->type(Fl_Scroll::VERTICAL_ALWAYS);
    grid_ = new picture_grid(472, 38, 500, 416, thumbs_);
    // A new group takes in every widget made until its end(): without this the buttons below would
    // land in the scrolled pane.
    scroll_->end();
    int x = 5;
    // move_row() takes an argument, so it cannot go through action_of_. The button is still made
    // by button(), which puts it among those set_busy() turns off.
    button(x, 462, 60, "Up", FL_ALT + FL_Up, nullptr)->callback([](Fl_Widget *, void *w) {
        static_cast<mods_window *>(w)->move_row(-1);
    }, this);
    button(x += 62, 462, 60, "Down", FL_ALT + FL_Down, nullptr)->callback([](Fl_Widget *, void *w) {
        static_cast<mods_window *>(w)->move_row(1);
    }, this);
    button(x += 62, 462, 90, "On/off", 0, nullptr)->callback([](Fl_Widget *, void *w) {
        static_cast<mods_window *>(w)->toggle_row();
    }, this);
    button(x += 92, 462, 90, "&Install", FL_ALT + 'i', &mods_window::install);
    button(x += 92, 462, 90, "&Restore", FL_ALT + 'r', &mods_window::restore)->tooltip("Restore the game's own files");
    button(x += 92, 462, 120, "&Add a mod\u2026", FL_ALT + 'a', &mods_window::add);
    button(x += 122, 462, 120, "&Make a mod\u2026", FL_ALT + 'm', &mods_window::make);
    button(x += 122, 462, 110, "Take out", FL_Delete, &mods_window::take_out);
    button(x += 112, 462, 90, "Quit", FL_CTRL + 'q', &mods_window::quit);
    button(5, 492, 220, "&Unpack the game's pictures", FL_ALT + 'u', &mods_window::unpack);
    button(230, 492, 150, "&Edit this picture", FL_ALT + 'e', &mods_window::edit_picture);
    number_ = new Fl_Int_Input(540, 492, 80, 26, "Go to &number");
    number_->shortcut(FL_ALT + 'n');
    // Enter calls back even when the text has not changed, so the same number can be sought again
    // in another row.
    number_->when(FL_WHEN_ENTER_KEY_ALWAYS);
    number_->callback(call<&mods_window::go_to_number>, this);
    status_ = new Fl_Box(630, 492, 365, 26);
    status_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    progress_ = new Fl_Progress(5, 522, 990, 18);
    progress_->selection_color(FL_DARK_GREEN);
    log_text_ = new Fl_Text_Buffer;
    log_ = new Fl_Text_Display(5, 545, 990, 170);
    log_->buffer(log_text_);
    // Room gained by enlarging the window goes to the pictures.
    resizable(scroll_);
    end();
    callback(
        [](Fl_Widget *, void *window) {
            // Escape closes a question, not the window: one pressed once too often must not quit.
            if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
                return;
            static_cast<mods_window *>(window)->quit();
        },
        this);
    // title() returns a temporary, so the label must be copied.
    copy_label(model_.title().c_str());
}

mods_window::~mods_window()
{
    // The display is deleted later, with the window's other children, and must not reach for a
    // buffer that is gone. The display does not own it, so it is deleted here.
    log_->buffer(nullptr);
    delete log_text_;
}

// FLTK keeps the label's address, so label must live as long as the button, as a literal does. The
// action is known only at run time, so it is looked up by widget in action_of_ when the button is
// pressed.
Fl_Button *mods_window::button(int x, int y, int w, const char *label, int key, void (mods_window::*action)())
{
    auto *made = new Fl_Button(x, y, w, 26, label);
    if (key)
        made->shortcut(key);
    actions_.push_back(made);
    if (action) {
        action_of_[made] = action;
        made->callback(
            [](Fl_Widget *widget, void *window) {
                auto *self = static_cast<mods_window *>(window);
                (self->*self->action_of_.at(widget))();
            },
            this);
    }
    return made;
}

int mods_window::handle(int event)
{
    if (event == FL_SHORTCUT && Fl::event_key() == FL_F + 5) {
        reload();
        return 1;
    }
    // Back at the front, the window reads the folder again: files may have changed meanwhile.
    if (event == FL_FOCUS && !worker_.busy())
        Fl::add_timeout(0.1, [](void *window) { static_cast<mods_window *>(window)->reload(); }, this);
    return Fl_Double_Window::handle(event);
}

std::size_t mods_window::chosen() const
{
    // The browser counts its lines from 1 and gives 0 for none. No choice is told as the number of
    // rows, an index which the tests against mod_count() and rows().size() refuse.
    int line = list_->value();
    return line > 0 ? std::size_t(line - 1) : model_.rows().size();
}

void mods_window::show_rows()
{
    // Asked before clear(), which forgets the chosen line.
    std::size_t was = chosen();
    list_->clear();
    for (const window_row &row : model_.rows()) {
        std::string check = row.what != window_row::kind::mod ? "" : row.on ? "[x]" : "[  ]";
        std::string title = row.title + (row.author.empty() ? "" : " by " + row.author);
        list_->add((check + "\t" + title + "\t" + row.state).c_str());
    }
    // On start, the first row.
    std::size_t rows = model_.rows().size();
    list_->value(rows == 0 ? 0 : was >= rows ? 1 : int(was) + 1);
    game_line_text_ = model_.game_line();
    // The label is not copied, so its text has to stay in a member.
    game_line_->label(game_line_text_.c_str());
    if (model_.game_changed_from_outside())
        take_update_->show();
    else
        take_update_->hide();
    // Setting value() from code runs no callback, so the grid has to be told here.
    row_chosen();
    redraw();
}

void mods_window::row_chosen()
{
    std::size_t row = chosen();
    if (row < model_.rows().size())
        grid_->show_row(model_.rows()[row], model_);
    scroll_->redraw();
}

void mods_window::reload()
{
    if (worker_.busy()) {
        // Only noted while a job runs; the job's end sees the note and reloads.
        read_again_ = true;
        return;
    }
    // Files may have changed under the same names, so no thumbnail made earlier can be kept.
    thumbs_.clear();
    std::string failure;
    quiet_list(model_, failure);
    // Shown before the slow reading, with names and order but the states still "checking…". When
    // even the names cannot be listed, the states are not read.
    show_rows();
    if (!failure.empty()) {
        show_failure({failure, {}});
        return;
    }
    read_states();
}

// The states and edits are read beside the window, which answers meanwhile: a change of the
// order or a switch made then makes what is read out of date, and it is read again; an
// operation asked for then runs once it is done.
void mods_window::read_states()
{
    // The job fills this copy while the window goes on using and changing model_. It is shared
    // because the job and its end both need it, and a std::function must be copyable.
    auto copy = std::make_shared<mods_model>(model_);
    reading_ = true;
    worker_.start(
        [copy](reporter &report) {
            copy->read_states(report);
            copy->read_edits(report);
        },
        [this, copy](const std::optional<pack_failure> &failure) {
            // Before anything else, since run(), called as next() below, would otherwise put
            // itself off again.
            reading_ = false;
            progress_->value(0);
            if (failure) {
                show_failure(*failure);
            } else if (!read_again_) {
                // Taken over only when nothing was changed meanwhile: the copy still has the order
                // and switches from when the reading began, and would undo a later move in the
                // window.
                model_ = *copy;
                // The progress text of the reading has covered the result of the last operation,
                // which is put back here.
                show_status(outcome_, outcome_failed_);
            }
            show_rows();
            if (waiting_) {
                // Moved out and emptied before the call, because next() may fill waiting_ again. A
                // moved-from std::function need not be empty, hence the explicit nullptr.
                std::function<void()> next = std::move(waiting_);
                waiting_ = nullptr;
                read_again_ = false; // the operation reads the folder again after it
                next();
            } else if (read_again_) {
                read_again_ = false, reload();
            }
        });
}

// The job works on model_ itself, so it must not run beside a reading or another job. During a
// reading it is kept in waiting_, which has room for one: a later request takes the place of an
// earlier one. During another operation it is dropped.
void mods_window::run(const std::string &what, std::function<void(reporter &)> job, bool reload_after)
{
    if (reading_) {
        waiting_ = [this, what, job, reload_after] { run(what, job, reload_after); };
        return;
    }
    if (worker_.busy())
        return;
    log(what);
    set_busy(true);
    // Before the job starts, so that no draw in between opens the game's files again.
    thumbs_.let_go_of_game(true);
    worker_.start(std::move(job), [this, reload_after](const std::optional<pack_failure> &failure) {
        // The buttons and the game's files are given back before any reload(), so the grid can
        // draw the game's pictures again.
        set_busy(false);
        thumbs_.let_go_of_game(false);
        if (failure)
            show_failure(*failure);
        else
            outcome_ = "Done.", outcome_failed_ = false, show_status(outcome_, false);
        if (reload_after || read_again_)
            read_again_ = false, reload();
    });
}

void mods_window::set_busy(bool busy)
{
    // The list's own keys do not pass through these buttons, so toggle_row() and move_row() ask
    // acting() for themselves.
    for (Fl_Button *action : actions_)
        busy ? action->deactivate() : action->activate();
    progress_->value(0);
    if (busy)
        show_status("Working\u2026", false);
}

void mods_window::show_status(const std::string &text, bool failed)
{
    // Kept in a member because the label holds only a pointer to it.
    status_text_ = text;
    status_->label(status_text_.c_str());
    status_->labelcolor(failed ? FL_RED : FL_FOREGROUND_COLOR);
    status_->redraw();
}

void mods_window::log(const std::string &line, bool warning)
{
    log_text_->append(((warning ? "warning: " : "") + as_this_system_writes(line) + "\n").c_str());
    // The view follows the insert position, so moving that to the end brings the newest line into
    // sight.
    log_->insert_position(log_text_->length());
    log_->show_insert_position();
}

void mods_window::show_failure(const pack_failure &failure)
{
    log(failure.reason);
    for (const std::string &line : failure.lines)
        log("  " + line);
    // Kept as the outcome, so that the reading which follows an operation shows the failure again
    // once it is through.
    outcome_ = as_this_system_writes(failure.reason);
    outcome_failed_ = true;
    show_status(outcome_, true);
}

bool mods_window::ask(const std::vector<std::string> &about, const std::string &question)
{
    std::string text;
    for (const std::string &line : about)
        text += as_this_system_writes(line) + "\n";
    // The text goes in through "%s", as a name in it may hold a percent sign. The buttons count
    // from 0, so Yes is 1.
    text += as_this_system_writes(question);
    // y and n answer too, as in pack_assets' console; Escape is no.
    return fl_choice("%s", "&No", "&Yes", nullptr, text.c_str()) == 1;
}

void mods_window::toggle_row()
{
    if (acting())
        return;
    quiet_reporter quiet;
    try {
        // The order is written before the rows are shown. When that fails the model has already
        // turned the switch back, so only the failure is left to show.
        if (model_.toggle(chosen(), quiet))
            show_rows(), read_states_again();
    } catch (const pack_failure &failure) {
        show_failure(failure);
    }
}

void mods_window::move_row(int by)
{
    if (acting())
        return;
    quiet_reporter quiet;
    std::size_t row = chosen();
    try {
        if (model_.move(row, by, quiet)) {
            list_->value(int(row) + by + 1);
            show_rows();
            read_states_again();
        }
    } catch (const pack_failure &failure) {
        show_failure(failure);
    }
}

void mods_window::read_states_again()
{
    // A reading under way holds a copy from before the change, so it is marked out of date and its
    // end starts a new one.
    if (reading_)
        read_again_ = true;
    else
        read_states();
}

void mods_window::install()
{
    run("Installing\u2026", [this](reporter &report) { model_.install(report); });
}

void mods_window::restore()
{
    run("Restoring the game's own files\u2026", [this](reporter &report) { model_.restore(report); });
}

void mods_window::add()
{
    Fl_Native_File_Chooser chooser;
    chooser.title("Add a mod");
    chooser.type(Fl_Native_File_Chooser::BROWSE_MULTI_FILE);
    chooser.filter("Mods\t*.zip");
    // Not 0 covers both a cancelled choice and an error.
    if (chooser.show() != 0)
        return;
    std::vector<fs::path> zips;
    for (int i = 0; i < chooser.count(); ++i)
        zips.push_back(fs::u8path(chooser.filename(i)));
    add_dropped(zips);
}

void mods_window::add_dropped(const std::vector<fs::path> &paths)
{
    if (paths.empty())
        return;
    // The paths are captured by value, since the job may run long after this call has returned.
    run("Adding mods\u2026", [this, paths](reporter &report) { model_.add(paths, report); });
}

void mods_window::make()
{
    // The controls are declared after the dialog, so they are destroyed before it and take
    // themselves out of it.
    Fl_Window dialog(360, 150, "Make a mod");
    Fl_Input name(90, 10, 260, 26, "&Name"), version(90, 42, 260, 26, "&Version"), author(90, 74, 260, 26, "A&uthor");
    Fl_Return_Button ok(170, 112, 90, 28, "Save as\u2026");
    Fl_Button cancel(265, 112, 85, 28, "Cancel");
    dialog.end();
    dialog.set_modal();
    bool chosen = false;
    // A lambda without captures is needed for FLTK, so the flag goes in as the callback's pointer.
    // Cancelling or closing the dialog leaves it false.
    ok.callback([](Fl_Widget *w, void *done) { *static_cast<bool *>(done) = true, w->window()->hide(); }, &chosen);
    cancel.callback([](Fl_Widget *w, void *) { w->window()->hide(); });
    dialog.show();
    // Waits here while events are still served, so the main window goes on drawing.
    while (dialog.shown())
        Fl::wait();
    if (!chosen)
        return;
    mod_options options{name.value(), version.value(), author.value(), {}};
    // Checked before the player is asked where to save, not after.
    std::string problem = check_mod_options(options);
    if (!problem.empty())
        return show_failure({problem, {}});
    Fl_Native_File_Chooser chooser;
    chooser.title("Save the mod as");
    chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
    chooser.filter("Mods\t*.zip");
    // In the game's folder, where pack_assets --make-mod writes it.
    std::error_code error;
    std::string folder = fs::current_path(error).u8string();
    chooser.directory(folder.c_str());
    chooser.preset_file((options.name + ".zip").c_str());
    if (chooser.show() != 0)
        return;
    options.zip = fs::u8path(chooser.filename());
    // With false the folder is not read again afterwards, unless a reload was asked for while the
    // job ran.
    run("Making the mod\u2026", [this, options](reporter &report) { model_.make(options, report); }, false);
}

void mods_window::unpack()
{
    run("Unpacking the game's pictures\u2026", [this](reporter &report) { model_.unpack(unpacker_, report); });
}

void mods_window::take_out()
{
    std::size_t row = chosen();
    // Only mods can be taken out; the two rows below them, and no choice at all, are refused here.
    if (row >= model_.mod_count() || acting())
        return;
    const std::string file = model_.rows()[row].file;
    if (!ask({"This takes mods/" + file + " out of mods/, keeping it in mods/old/; the next install takes it out "
              "of the game."},
             "Take it out?"))
        return;
    run("Taking " + file + " out\u2026", [this, row](reporter &report) { model_.take_out(row, report); });
}

void mods_window::edit_picture()
{
    if (!grid_->has_chosen() || acting())
        return;
    // Taken now, as another picture may be chosen before the job gets to run.
    picture_ref picture = grid_->chosen();
    run("Writing " + picture_name(picture) + " to edit\u2026", [this, picture](reporter &report) {
        // Opened only after the writing: when edit() throws, the job ends here and no program is
        // started.
        fs::path file = model_.edit(picture, report);
        report.say((open_with_system(file) ? "Opened " : "Wrote, but cannot open, ") + display_name(file) + ".");
    });
}

void mods_window::take_update()
{
    // Works on the game's files and not on the model; the reload after it brings the new standing,
    // which hides the button.
    run("Taking the game's files as its own\u2026", [](reporter &report) { take_updated_game_files(report); });
}

void mods_window::go_to_number()
{
    // Text without a leading number counts as 0.
    std::uint64_t number = std::strtoull(number_->value(), nullptr, 10);
    const std::vector<picture_ref> &pictures = grid_->row().pictures;
    // The first match is taken. The game's row lists bmp/ before png/, so 7 finds bmp/00007 where
    // both exist.
    auto found = std::find_if(pictures.begin(), pictures.end(),
                              [&](const picture_ref &p) { return p.number == number; });
    if (found != pictures.end()) {
        grid_->choose(std::size_t(found - pictures.begin()));
        // The arrow keys then go on from the picture found; with no match the choice and the focus
        // stay.
        grid_->take_focus();
    }
}

void mods_window::quit()
{
    if (acting()) {
        fl_alert("Something is running: quit once it is done.");
        return;
    }
    // Fl::run() in main returns once no window is shown, which ends the program.
    hide();
}

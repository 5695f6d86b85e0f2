// The mods window: the game's state at the top; the list of mods in the order they go in,
// each with its switch and state, then the player's edits and the game's own pictures;
// beside it the pictures of the row chosen, each the game's own beside the new one; the
// actions below, each a button with its key; a bar for the progress of long work, which
// runs beside the window; and a pane of what the operations said.
//
// Keys: Up and Down choose a row, Space turns a mod on or off, Alt+Up and Alt+Down move it,
// Delete takes it out; Alt+I installs, Alt+R restores the game's own files, Alt+A adds a
// mod, Alt+M makes one, Alt+U unpacks the game's pictures, Alt+E edits the picture chosen,
// Alt+G takes the game's files as its own after an update, Alt+N goes to a number; F5
// reads the folder again; Tab moves between the list, the pictures and the buttons, where
// Left and Right choose a picture and Space shows the next mod's version of it; Ctrl+Q
// quits. In a question, y (or Return) answers yes, n (or Escape) no.
#pragma once

#include "programs/mod_manager/model.h"
#include "programs/mod_manager/pictures.h"
#include "programs/mod_manager/worker.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Fl_Box;
class Fl_Hold_Browser;
class Fl_Int_Input;
class Fl_Progress;
class Fl_Scroll;
class Fl_Text_Buffer;
class Fl_Text_Display;
class picture_grid;
class mods_list;

class mods_window : public Fl_Double_Window {
public:
    explicit mods_window(std::filesystem::path unpacker);
    ~mods_window() override;
    int handle(int event) override;

    // Reads the folder again: the rows at once, then the states and the edits beside.
    void reload();

    // What the list and the pictures call.
    void row_chosen();
    void toggle_row();
    void move_row(int by);
    void add_dropped(const std::vector<std::filesystem::path> &paths);

private:
    void install();
    void restore();
    void add();
    void make();
    void unpack();
    void take_out();
    void edit_picture();
    void take_update();
    void go_to_number();
    void quit();

    // Runs an operation beside the window, with the actions greyed meanwhile; reads the
    // folder again after it, where after says so. Asked for while the folder is read, it
    // runs once that is done.
    void run(const std::string &what, std::function<void(reporter &)> job, bool reload_after = true);
    // An operation runs (not only the reading of the folder).
    bool acting() const { return worker_.busy() && !reading_; }
    void read_states();
    void read_states_again(); // after a change of the order or a switch
    void show_rows();
    void set_busy(bool busy);
    void show_status(const std::string &text, bool failed);
    void log(const std::string &line, bool warning = false);
    void show_failure(const pack_failure &failure);
    bool ask(const std::vector<std::string> &about, const std::string &question);
    std::size_t chosen() const; // the row chosen, or the number of rows for none
    Fl_Button *button(int x, int y, int w, const char *label, int key, void (mods_window::*action)());

    std::filesystem::path unpacker_;
    mods_model model_;
    thumbnails thumbs_;
    worker worker_;
    Fl_Box *game_line_ = nullptr, *status_ = nullptr;
    Fl_Button *take_update_ = nullptr;
    mods_list *list_ = nullptr;
    Fl_Scroll *scroll_ = nullptr;
    picture_grid *grid_ = nullptr;
    Fl_Int_Input *number_ = nullptr;
    Fl_Progress *progress_ = nullptr;
    Fl_Text_Buffer *log_text_ = nullptr;
    Fl_Text_Display *log_ = nullptr;
    std::vector<Fl_Button *> actions_;
    std::map<Fl_Widget *, void (mods_window::*)()> action_of_;
    std::string game_line_text_, status_text_;
    // What the last action came to, shown again once the folder has been read after it.
    std::string outcome_;
    bool outcome_failed_ = false;
    bool reading_ = false, read_again_ = false;
    std::function<void()> waiting_; // the operation asked for while the folder is read
};

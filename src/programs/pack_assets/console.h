// What pack_assets says to its user and hears from them, alike on every system: its
// arguments, its lines of output, the progress of a long run, and on Windows the question
// and the wait before a console window of its own closes. Text is UTF-8 throughout, so a
// name in any script stays whole; names show as the system writes them (backslashes on
// Windows).
#pragma once

#include "format/failure.h"
#include "format/report.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The arguments after the program's name, in UTF-8. On Windows they are taken from the
// command line as Windows keeps it, in UTF-16, not through the ANSI code page, which
// cannot spell every name.
std::vector<std::string> program_arguments(int argc, char **argv);

// Writes text and a line break to standard output or standard error: into a Windows
// console as UTF-16, so that every character shows; elsewhere as UTF-8 bytes.
void print_line(std::FILE *stream, const std::string &text);

// The folder the program lies in; empty where that cannot be told.
std::filesystem::path program_folder();

// Started on Windows by a double-click, the program has a console window of its own,
// which closes the moment it exits. Then it says "Press Enter to close this window." and
// waits for Enter, so that its last lines can be read. It never waits in a console it
// shares (a prompt, a script) nor with its output or input redirected, nor elsewhere.
void wait_before_closing();

// The console's face of an operation: what it says on standard output; its warnings and
// failures on standard error after "pack_assets: "; its progress on standard error, one
// line rewritten in place at most ten times a second once the run has taken a second,
// and only where standard error is a terminal (a console on Windows), never into a pipe
// or a file; the line is cleared before anything else is written. Its question is asked
// only in a console of the program's own (a double-click on Windows): the lines it is
// about, then the question with "[y/N]"; "y" or "yes" in any case is yes, Enter alone no.
class console_reporter : public reporter {
public:
    console_reporter();
    ~console_reporter() override;
    console_reporter(const console_reporter &) = delete;
    console_reporter &operator=(const console_reporter &) = delete;

    void say(const std::string &line) override;
    void warn(const std::string &line) override;
    void progress(const std::string &step, std::uint64_t done, std::uint64_t total) override;
    bool ask(const std::vector<std::string> &about, const std::string &question) override;
    // Whether a question can be asked: in a console of the program's own.
    bool can_ask() const;
    // A failure's reason on its line, then the lines that name one thing each.
    void failed(const pack_failure &failure);
    void failed(const std::string &reason);

private:
    void clear_progress();
    using clock = std::chrono::steady_clock;
    const bool terminal_;
    const clock::time_point start_;
    clock::time_point drawn_at_;
    std::size_t drawn_width_ = 0;
};

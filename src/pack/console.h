// What pack_assets says to its user and hears from them, alike on every system: its
// arguments, its lines of output, and on Windows the wait before a console window of its
// own closes. Text is UTF-8 throughout, so a name in any script stays whole.
#pragma once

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

// "pack_assets: warning: " and the text, on standard error.
void warn(const std::string &text);

// The folder the program lies in; empty where that cannot be told.
std::filesystem::path program_folder();

// Started on Windows by a double-click, the program has a console window of its own (see
// below). Then it asks the question, waits for a line and says whether it was yes ("y"
// or "yes" in any case); Enter alone is no. Anywhere else it asks nothing and says no.
bool ask_in_own_console(const std::string &question);

// Started on Windows by a double-click, the program has a console window of its own,
// which closes the moment it exits. Then it says "Press Enter to close this window." and
// waits for Enter, so that its last lines can be read. It never waits in a console it
// shares (a prompt, a script) nor with its output or input redirected, nor elsewhere.
void wait_before_closing();

/*
 * Carries a command-line program's text in and out through one set of functions, with a Windows
 * half that talks to the console in UTF-16 and another half that uses plain stdio. Whether the
 * program has a console to itself decides if it may ask a question or wait for Enter.
 * console_reporter sits on top: progress() leaves an unfinished line on standard error and records
 * its width, and its other output first goes through clear_progress(), so messages never land on a
 * half-drawn line.
 */
#include "programs/pack_assets/console.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include <algorithm>

#ifdef _WIN32

namespace {

std::string to_utf8(const wchar_t *text)
{
    // A length of -1 makes the size include the terminating null: "ab" gives 3, and the last
    // resize cuts it to 2. A failed conversion gives 0, where the one-byte minimum keeps that
    // resize from going below zero.
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? std::size_t(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

std::wstring to_utf16(const std::string &text)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}

bool is_console(DWORD which)
{
    // The call succeeds only on a console handle, so a stream redirected to a file or pipe gives
    // false.
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

bool is_terminal(std::FILE *stream)
{
    return is_console(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

std::vector<std::string> program_arguments(int, char **)
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // Starts at 1 to skip the program's name. If the split failed, wide is null, the loop does not
    // run and the result is empty.
    for (int i = 1; wide && i < count; ++i)
        args.push_back(to_utf8(wide[i]));
    LocalFree(wide);
    return args;
}

void print_line(std::FILE *stream, const std::string &text)
{
    DWORD which = stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    if (!is_console(which)) {
        std::fprintf(stream, "%s\n", text.c_str());
        return;
    }
    // WriteConsoleW bypasses stdio's buffer, so text still held there would otherwise appear after
    // this line.
    std::fflush(stream);
    std::wstring line = to_utf16(text + "\n");
    DWORD written;
    WriteConsoleW(GetStdHandle(which), line.data(), DWORD(line.size()), &written, nullptr);
}

// Decided once, at the first question: a program that attaches to the console later (a
// screen reader, say) does not make it shared.
bool in_own_console()
{
    static const bool own = [] {
        // Room for two is enough: the call returns the full number of attached processes even when
        // they do not fit, so 1 means this program alone.
        DWORD processes[2];
        return GetConsoleProcessList(processes, 2) == 1 && is_console(STD_INPUT_HANDLE) &&
               is_console(STD_OUTPUT_HANDLE) && is_console(STD_ERROR_HANDLE);
    }();
    return own;
}

// The line typed up to Enter, at most its first 63 characters.
std::wstring read_typed_line()
{
    std::wstring line;
    wchar_t typed[64];
    DWORD got = 0;
    // The console hands over a line once Enter ends it, in pieces when it is long.
    while (ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), typed, 64, &got, nullptr) && got > 0) {
        line.append(typed, got);
        // A piece without a line feed at its end means more is waiting. A line of 100 characters
        // plus its line end comes as 64 and then 38; left unread, the rest would answer the next
        // read.
        if (typed[got - 1] == L'\n')
            break;
    }
    return line;
}

std::filesystem::path program_folder()
{
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0)
            return {};
        // A name that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length is a whole name. Otherwise the buffer doubles, from 260 to 520 and so
        // on.
        if (length < name.size())
            return std::filesystem::path(std::wstring(name.data(), length)).parent_path();
        name.resize(name.size() * 2);
    }
}

bool ask_in_own_console(const std::vector<std::string> &about, const std::string &question)
{
    if (!in_own_console())
        return false;
    for (const std::string &line : about)
        print_line(stdout, as_this_system_writes(line));
    print_line(stdout, as_this_system_writes(question) + " [y/N]");
    std::wstring answer = read_typed_line();
    // The line end is part of what was read, so "yes \r\n" must be cut to "yes" before comparing.
    // A failed read leaves an empty answer, which counts as no.
    while (!answer.empty() && (answer.back() == L'\n' || answer.back() == L'\r' || answer.back() == L' '))
        answer.pop_back();
    return answer == L"y" || answer == L"Y" || answer == L"yes" || answer == L"Yes" || answer == L"YES";
}

void wait_before_closing()
{
    if (!in_own_console())
        return;
    print_line(stdout, "Press Enter to close this window.");
    read_typed_line();
}

#else

std::vector<std::string> program_arguments(int argc, char **argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

void print_line(std::FILE *stream, const std::string &text)
{
    std::fprintf(stream, "%s\n", text.c_str());
}

std::filesystem::path program_folder()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

bool ask_in_own_console(const std::vector<std::string> &, const std::string &)
{
    return false;
}

bool is_terminal(std::FILE *stream)
{
    return isatty(fileno(stream)) == 1;
}

void wait_before_closing()
{
}

#endif

namespace {

// Each line no wider than a console of 80 columns, so that it never wraps.
const std::size_t progress_width = 79;

// "Packing pictures: 29%"
std::string progress_line(const std::string &step, std::uint64_t done, std::uint64_t total)
{
    // A total of 0 counts as finished, which also avoids dividing by zero, and done is capped at
    // total. 50 of 170 gives 5000 / 170, shown as 29.
    unsigned percent = total == 0 ? 100 : unsigned(std::min<std::uint64_t>(done, total) * 100 / total);
    std::string line = step + ": " + std::to_string(percent) + "%";
    return line.size() > progress_width ? line.substr(0, progress_width) : line;
}

} // namespace

// drawn_at_ copies start_, so start_ must stay declared before it in the class.
console_reporter::console_reporter() : terminal_(is_terminal(stderr)), start_(clock::now()), drawn_at_(start_)
{
}

console_reporter::~console_reporter()
{
    clear_progress();
}

void console_reporter::clear_progress()
{
    // Zero means no progress line is on the screen. Only progress() sets another value, so nothing
    // is written here when standard error is not a terminal.
    if (drawn_width_ == 0)
        return;
    std::fputs(("\r" + std::string(drawn_width_, ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    drawn_width_ = 0;
}

void console_reporter::say(const std::string &line)
{
    clear_progress();
    print_line(stdout, as_this_system_writes(line));
}

void console_reporter::warn(const std::string &line)
{
    clear_progress();
    print_line(stderr, "pack_assets: warning: " + as_this_system_writes(line));
}

void console_reporter::progress(const std::string &step, std::uint64_t done, std::uint64_t total)
{
    if (!terminal_)
        return;
    clock::time_point now = clock::now();
    // The 100 ms limit applies only while a line is showing; after a message has cleared it, the
    // next call redraws at once.
    if (now - start_ < std::chrono::seconds(1) || (drawn_width_ > 0 && now - drawn_at_ < std::chrono::milliseconds(100)))
        return;
    std::string line = progress_line(step, done, total);
    // Blanks cover the tail of a longer line before it: going from 21 characters to 12 adds 9
    // spaces.
    std::string padding(drawn_width_ > line.size() ? drawn_width_ - line.size() : 0, ' ');
    std::fputs(("\r" + line + padding).c_str(), stderr);
    std::fflush(stderr);
    drawn_width_ = line.size();
    drawn_at_ = now;
}

bool console_reporter::can_ask() const
{
#ifdef _WIN32
    return in_own_console();
#else
    return false;
#endif
}

bool console_reporter::ask(const std::vector<std::string> &about, const std::string &question)
{
    clear_progress();
    return ask_in_own_console(about, question);
}

void console_reporter::failed(const pack_failure &failure)
{
    // The other overload clears the progress line, so the lines below can be printed directly.
    failed(failure.reason);
    for (const std::string &line : failure.lines)
        print_line(stderr, "  " + as_this_system_writes(line));
}

void console_reporter::failed(const std::string &reason)
{
    clear_progress();
    print_line(stderr, "pack_assets: " + as_this_system_writes(reason));
}

/*
 * Starts a program, then polls it until it ends, calling while_waiting on the caller's own thread
 * between polls. Windows takes one command line, so that half converts the arguments from UTF-8,
 * quotes them and joins them; the POSIX half hands them over as an array. Both give -1 when the
 * program does not start.
 */
#include "format/process.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
extern char **environ;
#endif

#ifdef _WIN32

namespace {

std::wstring wide(const std::string &text)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

// An argument as CommandLineToArgvW reads it back: quoted, with its quotes and the
// backslashes before them doubled.
std::wstring quoted(const std::wstring &arg)
{
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes are doubled only before a quote: for a\"b, 2 * 1 + 1 = 3 are written and
        // then the quote, while the one in a\b stays single.
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled, or the last would escape
    // it.
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

} // namespace

int run_and_wait(const std::filesystem::path &program, const std::vector<std::string> &args,
                 const std::function<void()> &while_waiting)
{
    std::wstring line = quoted(program.wstring());
    for (const std::string &arg : args)
        line += L" " + quoted(wide(arg));
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start,
                        &process))
        return -1;
    CloseHandle(process.hThread);
    while (WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT)
        while_waiting();
    DWORD status = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return int(status);
}

#else

int run_and_wait(const std::filesystem::path &program, const std::vector<std::string> &args,
                 const std::function<void()> &while_waiting)
{
    // argv points into these strings, so the vector must be complete before the pointers are
    // taken.
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child;
    if (int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ)) {
        errno = error;
        return -1;
    }
    int status = 0;
    const timespec tenth = {0, 100000000};
    pid_t ended;
    // 0 means the child still runs; an interrupted call is tried again after the pause.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) {
        while_waiting();
        nanosleep(&tenth, nullptr);
    }
    // A child ended by a signal has no exit status and gives -1.
    return ended == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

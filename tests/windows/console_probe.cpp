// console_probe: looks into the console window of a running Windows program, for the tests
// of what a double-click shows.
//   console_probe NAME.exe running       exit 0 when a process of that name runs
//   console_probe NAME.exe text FILE     the lines its console shows, into FILE (UTF-8)
//   console_probe NAME.exe enter         presses Enter in its console
//   console_probe NAME.exe answer TEXT   types TEXT in its console, then Enter
//   console_probe launch output|input FILE NAME.exe ...
//                                        runs a program in a console of its own but with its
//                                        output (or input) redirected to (or from) FILE, and
//                                        exits with its exit status, or 124 when it has not
//                                        ended in 60 s (then it is ended)
// It attaches to the program's console, as a second process in it; so it never runs in a
// console of its own but while it launches one.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

DWORD find_process(const wchar_t *name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, name) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

HANDLE open_console(const wchar_t *name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

// The console's lines up to the cursor, without their trailing blanks.
std::wstring screen_text()
{
    HANDLE out = open_console(L"CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(out, &info))
        return L"";
    std::wstring text;
    std::vector<wchar_t> row(std::size_t(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out, row.data(), DWORD(row.size()), COORD{0, y}, &got);
        std::wstring line(row.data(), got);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += line + L"\n";
    }
    return text;
}

// Types the text and Enter into the console, each key pressed and let go.
bool type_line(const std::wstring &text)
{
    std::wstring typed = text + L'\r';
    std::vector<INPUT_RECORD> keys(2 * typed.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        wchar_t character = typed[k / 2];
        keys[k].EventType = KEY_EVENT;
        keys[k].Event.KeyEvent.bKeyDown = k % 2 == 0;
        keys[k].Event.KeyEvent.wRepeatCount = 1;
        keys[k].Event.KeyEvent.wVirtualKeyCode = character == L'\r' ? VK_RETURN : WORD(VkKeyScanW(character) & 0xff);
        keys[k].Event.KeyEvent.uChar.UnicodeChar = character;
    }
    DWORD written = 0;
    return WriteConsoleInputW(open_console(L"CONIN$"), keys.data(), DWORD(keys.size()), &written) &&
           written == keys.size();
}

HANDLE inheritable(const wchar_t *name, DWORD access, DWORD creation)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation, 0, nullptr);
}

// The program runs in a console this probe makes and leaves at once, so that the program
// is alone in it, as after a double-click; only one of its standard streams is not the
// console.
int launch(const std::wstring &redirect, const wchar_t *file, int argc, wchar_t **argv)
{
    std::wstring command;
    for (int i = 0; i < argc; ++i)
        command += std::wstring(i ? L" \"" : L"\"") + argv[i] + L"\"";
    FreeConsole();
    AllocConsole();
    HANDLE console_in = inheritable(L"CONIN$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    HANDLE console_out = inheritable(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    bool output = redirect == L"output";
    HANDLE redirected = inheritable(file, output ? GENERIC_WRITE : GENERIC_READ, output ? CREATE_ALWAYS : OPEN_EXISTING);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = output ? console_in : redirected;
    start.hStdOutput = start.hStdError = output ? redirected : console_out;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))
        return 2;
    CloseHandle(redirected);
    FreeConsole();
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 124);
        return 124;
    }
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    return int(status);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc >= 5 && std::wstring(argv[1]) == L"launch")
        return launch(argv[2], argv[3], argc - 4, argv + 4);
    if (argc < 3)
        return 2;
    DWORD process = find_process(argv[1]);
    std::wstring what = argv[2];
    if (what == L"running")
        return process ? 0 : 1;
    FreeConsole();
    if (!process || !AttachConsole(process))
        return 1;
    if (what == L"enter")
        return type_line(L"") ? 0 : 1;
    if (what == L"answer" && argc >= 4)
        return type_line(argv[3]) ? 0 : 1;
    if (what != L"text" || argc < 4)
        return 2;
    std::wstring text = screen_text();
    FreeConsole();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    FILE *file = _wfopen(argv[3], L"wb");
    if (!file)
        return 1;
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    return std::fclose(file) == 0 ? 0 : 1;
}

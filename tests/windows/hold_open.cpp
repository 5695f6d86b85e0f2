// hold_open FILE HELD RELEASE: holds a file open as a running game holds its archives, for
// reading and writing, sharing reading and writing with others but not deletion, so that
// the file cannot be renamed or replaced while it is held. Once it holds the file it makes
// the file HELD; it lets go when the file RELEASE appears (or after 120 s), then removes
// HELD and exits.
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 4)
        return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    HANDLE held = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(held);
    for (int tenth = 0; tenth < 1200 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++tenth)
        Sleep(100);
    CloseHandle(file);
    DeleteFileW(argv[2]);
    return 0;
}

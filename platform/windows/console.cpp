// The console's input mode: saved once, changed for keyhex, and given back by
// the one restore function, also when a Ctrl+C or a closed window ends the
// process.
#include "console.h"

#include <cerrno>

#include "../restore.h"

namespace {

bool asked = false;
bool is_console = false;
HANDLE input = INVALID_HANDLE_VALUE;

bool entered = false;
DWORD found_mode = 0;
// Ctrl+C is handled on a thread of its own: the mode is changed under this
// lock, and not at all once the process is ending, so that the mode given
// back is the last one set.
CRITICAL_SECTION mode_lock;
bool ending = false;

// SetConsoleMode, unless the process is ending. 0 or an errno.
int set_mode(DWORD mode)
{
    EnterCriticalSection(&mode_lock);
    const bool ok = ending || SetConsoleMode(input, mode) != 0;
    const DWORD error = GetLastError();
    LeaveCriticalSection(&mode_lock);
    return ok ? 0 : errno_of_win32(error);
}

// Ctrl+C and Ctrl+Break come on a thread of their own: they are handed to
// the thread that reads keys, which ends the process (an ExitProcess here
// could wait for ever on that thread inside a console read). A closed
// window or a logoff goes on to the default handler, the mode given back.
HANDLE interrupted = nullptr;

BOOL WINAPI on_console_event(DWORD event)
{
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && interrupted != nullptr) {
        SetEvent(interrupted);
        return TRUE;
    }
    terminal_restore();
    return FALSE;
}

} // namespace

int errno_of_win32(DWORD error)
{
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EIO;
    }
}

bool console_is_input()
{
    if (!asked) {
        asked = true;
        input = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        is_console = input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode) != 0;
        InitializeCriticalSection(&mode_lock);
    }
    return is_console;
}

HANDLE console_input() { return input; }

int console_enter()
{
    if (entered)
        return 0;
    if (!console_is_input())
        return ENOTTY;
    if (GetConsoleMode(input, &found_mode) == 0)
        return errno_of_win32(GetLastError());
    // Keys as key events with their scan codes, each as it is pressed.
    const DWORD mode = found_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_WINDOW_INPUT |
                                                        ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    interrupted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    if (const int rc = set_mode(mode); rc != 0)
        return rc;
    entered = true;
    return 0;
}

int console_processed(bool* on)
{
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) == 0)
        return errno_of_win32(GetLastError());
    *on = (mode & ENABLE_PROCESSED_INPUT) != 0;
    return 0;
}

int console_set_processed(bool on)
{
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) == 0)
        return errno_of_win32(GetLastError());
    const DWORD wanted = on ? mode | ENABLE_PROCESSED_INPUT : mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
    return wanted != mode ? set_mode(wanted) : 0;
}

int console_wait_for_input()
{
    const HANDLE waits[] = {interrupted, input};
    const DWORD n = interrupted != nullptr ? 2 : 1;
    const DWORD got = WaitForMultipleObjects(n, interrupted != nullptr ? waits : waits + 1, FALSE, INFINITE);
    if (interrupted != nullptr && got == WAIT_OBJECT_0)
        console_interrupt();
    if (got == WAIT_FAILED)
        return errno_of_win32(GetLastError());
    return 0;
}

void console_interrupt()
{
    terminal_restore();
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void terminal_restore()
{
    if (!entered)
        return;
    EnterCriticalSection(&mode_lock); // held to the end: nothing sets the mode after this
    ending = true;
    (void)SetConsoleMode(input, found_mode);
}

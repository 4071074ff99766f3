// Drives keyhex.exe on a console, as a person at a keyboard would: started
// from a shell (where wine gives no usable console) it starts itself again
// with a console of its own and no window; that copy starts keyhex.exe on
// the same console, writes key events into the console's input, and hands
// keyhex's output (through a pipe, or a file) to standard output.
//
//   console_driver KEYHEX.EXE EVENTS [--file PATH | --screen] [--binary]
//
// EVENTS holds one key event a line, in hexadecimal:
//   down|up  virtual-key  scan-code  character  control-key-state  [repeat]
// --file: keyhex's output goes to PATH, which is then copied out.
// --screen: keyhex writes to the console; its screen's lines are then
// copied out in UTF-8, each without its trailing blanks.
// The exit status is keyhex's; 124 when it did not end within 20 seconds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/windows/win32.h"

namespace {

constexpr DWORD keyhex_seconds = 20;

bool read_events(const char* path, std::vector<INPUT_RECORD>* out)
{
    FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return false;
    char dir[8];
    unsigned vk = 0, scan = 0, ch = 0, state = 0, repeat = 1;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        repeat = 1;
        const int n = std::sscanf(line, "%7s %x %x %x %x %x", dir, &vk, &scan, &ch, &state, &repeat);
        if (n < 5)
            continue;
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = std::strcmp(dir, "down") == 0;
        r.Event.KeyEvent.wRepeatCount = static_cast<WORD>(repeat);
        r.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(vk);
        r.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(scan);
        r.Event.KeyEvent.uChar.UnicodeChar = static_cast<WCHAR>(ch);
        r.Event.KeyEvent.dwControlKeyState = state;
        out->push_back(r);
    }
    std::fclose(f);
    return true;
}

bool copy_out(HANDLE from)
{
    const HANDLE to = GetStdHandle(STD_OUTPUT_HANDLE);
    char buf[4096];
    for (;;) {
        DWORD got = 0;
        if (ReadFile(from, buf, sizeof buf, &got, nullptr) == 0 || got == 0)
            return true;
        DWORD went = 0;
        if (WriteFile(to, buf, got, &went, nullptr) == 0 || went != got)
            return false;
    }
}

// A Ctrl+C written into the console's input reaches every process on it:
// this one carries on, so that what keyhex wrote is handed on.
BOOL WINAPI keep_running(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

// CreateProcessA, tried again where wine itself fails to start the child:
// wine's NtCreateUserProcess answers STATUS_INTERNAL_ERROR (1359 here) when
// the new process ended before it reported its start-up done, with no exit
// status of its own, which happens to a wine process starting on a loaded
// machine before any of the program's code runs. Any other failure is
// final.
bool start_process(std::string command, DWORD flags, STARTUPINFOA* si, PROCESS_INFORMATION* pi)
{
    constexpr int tries = 4;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, si, pi) != 0)
            return true;
        const DWORD err = GetLastError();
        if (err != ERROR_INTERNAL_ERROR || attempt == tries) {
            SetLastError(err);
            return false;
        }
        std::fprintf(stderr, "console_driver: wine did not start %s (%lu), trying again\n", command.c_str(), err);
        Sleep(200);
    }
}

// The console screen's lines up to the cursor's, in UTF-8, to standard output.
void copy_screen(HANDLE conout)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(conout, &info) == 0)
        return;
    std::string text;
    std::vector<wchar_t> row(static_cast<size_t>(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(conout, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &got);
        while (got > 0 && row[got - 1] == L' ')
            --got;
        char utf8[1024];
        const int n =
            WideCharToMultiByte(CP_UTF8, 0, row.data(), static_cast<int>(got), utf8, sizeof utf8, nullptr, nullptr);
        text.append(utf8, n > 0 ? static_cast<size_t>(n) : 0);
        text += '\n';
    }
    DWORD went = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &went, nullptr);
}

// The copy with the console: keyhex on it, the events into it.
int drive(const std::string& keyhex, const char* events_path, const char* file, bool screen, bool binary)
{
    SetConsoleCtrlHandler(keep_running, TRUE);
    std::vector<INPUT_RECORD> events;
    if (!read_events(events_path, &events)) {
        std::fprintf(stderr, "console_driver: cannot read %s\n", events_path);
        return 2;
    }
    const HANDLE conin = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    if (conin == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console_driver: no console input (%lu)\n", GetLastError());
        return 2;
    }
    DWORD mode = 0;
    GetConsoleMode(conin, &mode);
    // As a shell leaves it: line input, echo, Ctrl+C processed; --binary
    // without the processing.
    mode |= ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
    if (binary)
        mode &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
    SetConsoleMode(conin, mode);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    if (screen)
        out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
    else if (file != nullptr)
        out =
            CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    else if (CreatePipe(&read_end, &out, &inherit, 0) != 0)
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    if (out == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console_driver: no output for keyhex (%lu)\n", GetLastError());
        return 2;
    }

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = conin;
    si.hStdOutput = out;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(conin, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    PROCESS_INFORMATION pi{};
    if (!start_process(keyhex, 0, &si, &pi)) {
        std::fprintf(stderr, "console_driver: cannot start %s (%lu)\n", keyhex.c_str(), GetLastError());
        return 2;
    }
    if (!screen)
        CloseHandle(out);
    std::thread copier;
    if (file == nullptr && !screen)
        copier = std::thread([read_end] { copy_out(read_end); });

    // keyhex is ready for keys once it has taken line input off.
    for (int waited = 0; waited < 1000; ++waited) {
        DWORD now = 0;
        if (GetConsoleMode(conin, &now) != 0 && (now & ENABLE_LINE_INPUT) == 0)
            break;
        if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0)
            break;
    }
    DWORD written = 0;
    if (!events.empty() && WriteConsoleInputW(conin, events.data(), static_cast<DWORD>(events.size()), &written) == 0) {
        std::fprintf(stderr, "console_driver: cannot write key events (%lu)\n", GetLastError());
        TerminateProcess(pi.hProcess, 3);
        if (copier.joinable())
            copier.join();
        return 2;
    }
    DWORD status = 124;
    if (WaitForSingleObject(pi.hProcess, keyhex_seconds * 1000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &status);
    else
        TerminateProcess(pi.hProcess, 124);
    if (copier.joinable())
        copier.join();
    if (screen)
        copy_screen(out);
    if (file != nullptr) {
        const HANDLE in = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (in != INVALID_HANDLE_VALUE)
            copy_out(in);
    }
    // What keyhex left the console's input mode as.
    DWORD after = 0;
    GetConsoleMode(conin, &after);
    std::fprintf(stderr, "console_driver: input mode before %lx after %lx, keyhex status %lx\n", mode, after, status);
    return static_cast<int>(status);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--inner") == 0) {
        const char* file = nullptr;
        bool binary = false;
        bool screen = false;
        if (argc < 4)
            return 2;
        std::string keyhex = std::string("\"") + argv[2] + "\"";
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc)
                file = argv[++i];
            else if (std::strcmp(argv[i], "--arg") == 0 && i + 1 < argc)
                keyhex += std::string(" ") + argv[++i];
            else if (std::strcmp(argv[i], "--screen") == 0)
                screen = true;
            else if (std::strcmp(argv[i], "--binary") == 0)
                binary = true;
        }
        return drive(keyhex, argv[3], file, screen, binary);
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: console_driver KEYHEX.EXE EVENTS [--file PATH | --screen] [--binary] [--arg ARG]...\n");
        return 2;
    }
    // Again, with a console and no window: the same command line, marked.
    std::string command = std::string("\"") + argv[0] + "\" --inner";
    for (int i = 1; i < argc; ++i)
        command += std::string(" \"") + argv[i] + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!start_process(command, CREATE_NO_WINDOW, &si, &pi)) {
        std::fprintf(stderr, "console_driver: cannot start itself (%lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(pi.hProcess, &status);
    return static_cast<int>(status);
}

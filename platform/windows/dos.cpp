// Base services under Windows: WriteFile carried on to the end, the kind of a
// standard handle from GetFileType, ExitProcess. A console is drawn on as a
// PC screen draws the bytes: code page 437, written as UTF-16.
#include "../dos.h"

#include <cerrno>
#include <iterator>

#include "../../pc_keys/cp437.h"
#include "../restore.h"
#include "console.h"

namespace {

// Whether each standard handle is a console, drawn on as a PC screen:
// found at its first write.
enum class drawing : uint8_t { unknown, console, bytes };
drawing draws[3];

bool is_console_handle(HANDLE h)
{
    DWORD mode = 0;
    return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0;
}

HANDLE handle_of(HFILE hf)
{
    switch (hf) {
    case 0:
        return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
        return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
        return GetStdHandle(STD_ERROR_HANDLE);
    default:
        return INVALID_HANDLE_VALUE;
    }
}

int write_file(HANDLE h, const uint8_t* at, size_t n, size_t* done)
{
    *done = 0;
    while (*done < n) {
        DWORD went = 0;
        if (WriteFile(h, at + *done, static_cast<DWORD>(n - *done), &went, nullptr) == 0)
            return errno_of_win32(GetLastError());
        if (went == 0)
            return EIO;
        *done += went;
    }
    return 0;
}

// The bytes as the characters a PC screen shows for them, a piece at a time;
// the bytes the console acts on (CR, LF, BS, BEL, TAB) as themselves.
int write_console(HANDLE h, const uint8_t* at, size_t n, size_t* done)
{
    constexpr size_t piece = 256;
    wchar_t drawn[piece];
    *done = 0;
    while (*done < n) {
        const size_t take = n - *done < piece ? n - *done : piece;
        for (size_t i = 0; i < take; ++i) {
            const uint8_t b = at[*done + i];
            // Code page 437 is all in the Basic Multilingual Plane.
            drawn[i] = static_cast<wchar_t>(cp437_acts_on(b) ? b : cp437_codepoint(b));
        }
        size_t went = 0;
        while (went < take) {
            DWORD wrote = 0;
            if (WriteConsoleW(h, drawn + went, static_cast<DWORD>(take - went), &wrote, nullptr) == 0)
                return errno_of_win32(GetLastError());
            if (wrote == 0)
                return EIO;
            went += wrote;
        }
        *done += take;
    }
    return 0;
}

} // namespace

uint16_t DosWrite(HFILE hf, const void* buffer, uint16_t cb, uint16_t* written)
{
    const HANDLE h = handle_of(hf);
    const auto* at = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    int rc = EBADF;
    if (h != INVALID_HANDLE_VALUE && h != nullptr) {
        if (hf < std::size(draws) && draws[hf] == drawing::unknown)
            draws[hf] = is_console_handle(h) ? drawing::console : drawing::bytes;
        const bool console = hf < std::size(draws) && draws[hf] == drawing::console;
        rc = console ? write_console(h, at, cb, &done) : write_file(h, at, cb, &done);
    }
    *written = static_cast<uint16_t>(done);
    return static_cast<uint16_t>(rc);
}

uint16_t DosQHandType(HFILE hf, uint16_t* type, uint16_t* attr)
{
    *type = HANDTYPE_FILE;
    *attr = 0;
    const HANDLE h = handle_of(hf);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return EBADF;
    SetLastError(NO_ERROR);
    const DWORD kind = GetFileType(h);
    if (kind == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
        return static_cast<uint16_t>(errno_of_win32(GetLastError()));
    // A device is one a person watches: a console. NUL and other character
    // devices take their output in blocks, like a file.
    if (is_console_handle(h))
        *type = HANDTYPE_DEVICE;
    else if (kind == FILE_TYPE_PIPE)
        *type = HANDTYPE_PIPE;
    return 0;
}

void DosExit(uint16_t, uint16_t result)
{
    terminal_restore();
    ExitProcess(result & 0xffU);
}

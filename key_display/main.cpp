// keyhex: shows the PC keyboard code of every key pressed, until q.
#include <cstring>

#include "../console/console_output.h"
#include "../platform/dos.h"
#include "../platform/kbd.h"
#include "../platform/restore.h"
#include "key_display.h"

namespace {

constexpr HFILE stdout_handle = 1;
constexpr HFILE stderr_handle = 2;

bool is_device(HFILE h)
{
    uint16_t type = HANDTYPE_FILE;
    uint16_t attr = 0;
    return DosQHandType(h, &type, &attr) == NO_ERROR && type == HANDTYPE_DEVICE;
}

void report(const char* what, int err)
{
    // One line, written whole; there is nothing to do if even this fails.
    // On the terminal that shows the key lines it starts a line of its own,
    // the last key line having no line end.
    char line[256];
    size_t n = 0;
    const char* const start = is_device(stderr_handle) && is_device(stdout_handle) ? "\n" : "";
    const char* const parts[] = {start, "keyhex: ", what, ": ", std::strerror(err), "\n"};
    for (const char* part : parts)
        for (const char* c = part; *c != '\0' && n < sizeof line; ++c)
            line[n++] = *c;
    uint16_t written = 0;
    (void)DosWrite(stderr_handle, line, static_cast<uint16_t>(n), &written);
}

} // namespace

int main()
{
    console_start();
    const int result = run_key_display();
    const bool output_ok = console_end();
    terminal_restore(); // before any message, so that it reads as one
    uint16_t status = 0;
    if (!output_ok) {
        report("write error on standard output", console_error());
        status = 1;
    }
    if (result < 0 && output_ok) {
        report("read error on standard input", kbd_last_error());
        status = 1;
    }
    DosExit(EXIT_PROCESS, status);
}

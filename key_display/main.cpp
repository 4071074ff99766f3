// keyhex: shows the PC keyboard code of every key pressed, until q.
#include <cerrno>
#include <cstring>
#include <iterator>

#include "../console/console_output.h"
#include "../platform/dos.h"
#include "../platform/kbd.h"
#include "../platform/restore.h"
#include "key_display.h"

namespace {

#ifdef _WIN32
constexpr bool is_windows = true;
#else
constexpr bool is_windows = false;
#endif

constexpr HFILE stdout_handle = 1;
constexpr HFILE stderr_handle = 2;

bool is_device(HFILE h)
{
    uint16_t type = HANDTYPE_FILE;
    uint16_t attr = 0;
    return DosQHandType(h, &type, &attr) == NO_ERROR && type == HANDTYPE_DEVICE;
}

// The parts as one text, in one write: 0 or an errno.
int write_text(HFILE h, const char* const* parts, size_t count)
{
    char text[1024];
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
        for (const char* c = parts[i]; *c != '\0' && n < sizeof text; ++c)
            text[n++] = *c;
    uint16_t written = 0;
    const uint16_t rc = DosWrite(h, text, static_cast<uint16_t>(n), &written);
    return rc != 0 ? rc : written != n ? EIO : 0;
}

constexpr char usage[] = "Usage: keyhex [OPTION]...\n"
                         "Show the PC keyboard code of every key pressed, until q.\n"
                         "\n"
                         "  -v, --verbose  beside each key, its name and what arrived for it: the\n"
                         "                 bytes (ESC O P = 1b 4f 50) and the protocol, or the\n"
                         "                 console's key event; and what arrived that is no PC key\n"
                         "  -h, --help     show this help and exit\n"
                         "      --version  show the version and exit\n"
                         "\n"
                         "Each key's line shows its value in hexadecimal, as a PC keyboard service\n"
                         "reports it: an ordinary key as its character code and the character, an\n"
                         "extended key (function, cursor, Alt keys) as its scan code times 256.\n"
                         "Keys come from standard input: a terminal, a pipe or a file.\n";

// What the command line asks for. With no argument, the key display;
// otherwise the conventions of the command line: -h and --help, --version,
// -- ending the options (and /? on Windows); anything else is an error.
enum class asked_for : uint8_t { keys, help, version, error };

asked_for read_command_line(int argc, char** argv, bool* verbose)
{
    int at = 1;
    asked_for what = asked_for::keys;
    for (; at < argc; ++at) {
        const char* arg = argv[at];
        if (std::strcmp(arg, "--") == 0) {
            ++at;
            break;
        }
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0 ||
            (is_windows && std::strcmp(arg, "/?") == 0))
            return asked_for::help;
        if (std::strcmp(arg, "--version") == 0) {
            what = asked_for::version;
            continue;
        }
        if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--verbose") == 0) {
            *verbose = true;
            continue;
        }
        const char* const parts[] = {
            "keyhex: ", arg[0] == '-' && arg[1] != '\0' ? "unknown option '" : "unexpected argument '", arg,
            "' (keyhex --help shows the options)\n"};
        (void)write_text(stderr_handle, parts, std::size(parts));
        return asked_for::error;
    }
    if (at < argc) {
        const char* const parts[] = {"keyhex: unexpected argument '", argv[at],
                                     "' (keyhex --help shows the options)\n"};
        (void)write_text(stderr_handle, parts, std::size(parts));
        return asked_for::error;
    }
    return what;
}

void report(const char* what, int err)
{
    // One line, written whole; there is nothing to do if even this fails.
    // On the terminal that shows the key lines it starts a line of its own,
    // the last key line having no line end.
    const char* const start = is_device(stderr_handle) && is_device(stdout_handle) ? "\n" : "";
    const char* const parts[] = {start, "keyhex: ", what, ": ", std::strerror(err), "\n"};
    (void)write_text(stderr_handle, parts, std::size(parts));
}

// Help or the version on standard output, and the end.
[[noreturn]] void tell(const char* const* parts, size_t count)
{
    if (const int err = write_text(stdout_handle, parts, count); err != 0) {
        report("write error on standard output", err);
        DosExit(EXIT_PROCESS, 1);
    }
    DosExit(EXIT_PROCESS, 0);
}

} // namespace

int main(int argc, char** argv)
{
    bool verbose = false;
    switch (read_command_line(argc, argv, &verbose)) {
    case asked_for::keys:
        break;
    case asked_for::help: {
        const char* const parts[] = {usage};
        tell(parts, std::size(parts));
    }
    case asked_for::version: {
        const char* const parts[] = {"keyhex ", KEYHEX_VERSION, "\n"};
        tell(parts, std::size(parts));
    }
    case asked_for::error:
        DosExit(EXIT_PROCESS, 2);
    }
    kbd_take_device();
    console_start();
    const int result = run_key_display(verbose);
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

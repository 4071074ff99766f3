// keyhex: shows the PC keyboard code of every key pressed, until q.
#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <iterator>

#include "../console/console_output.h"
#include "../pc_keys/key_modes.h"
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

constexpr HFILE stdin_handle = 0;
constexpr HFILE stdout_handle = 1;
constexpr HFILE stderr_handle = 2;

bool is_device(HFILE h)
{
    uint16_t type = HANDTYPE_FILE;
    uint16_t attr = 0;
    return DosQHandType(h, &type, &attr) == NO_ERROR && type == HANDTYPE_DEVICE;
}

// The parts as one text, in one write, with Windows' CR LF line ends
// there: 0 or an errno.
int write_text(HFILE h, const char* const* parts, size_t count)
{
    char text[2048];
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
        for (const char* c = parts[i]; *c != '\0' && n + 1 < sizeof text; ++c) {
            if (is_windows && *c == '\n')
                text[n++] = '\r';
            text[n++] = *c;
        }
    uint16_t written = 0;
    const uint16_t rc = DosWrite(h, text, static_cast<uint16_t>(n), &written);
    return rc != 0 ? rc : written != n ? EIO : 0;
}

// --help and --version, as the GNU coding standards lay them out.
constexpr char usage[] = "Usage: keyhex [OPTION]...\n"
                         "Show the PC keyboard code of every key pressed, until q.\n"
                         "\n"
                         "  -a, --ask=WHAT what to ask a terminal for: all (the default), none (its\n"
                         "                 keys as a shell gets them), kitty (the kitty keyboard\n"
                         "                 protocol), win32 (win32-input-mode) or xterm (xterm's\n"
                         "                 modifyOtherKeys)\n"
                         "  -e, --to-end   read to the end of input: q is a key like any other\n"
                         "  -v, --verbose  beside each key, its name and what arrived for it: the\n"
                         "                 bytes (ESC O P = 1b 4f 50) and the protocol, or the\n"
                         "                 console's key event; and what arrived that is no PC key\n"
                         "  -j, --json     in place of the lines, each arrival as a JSON object on\n"
                         "                 a line of its own (JSON Lines), for programs\n"
                         "      --probe    say what the terminal answered, what was asked and granted,\n"
                         "                 and what follows for the PC keys, then exit\n"
                         "  -h, --help     display this help and exit\n"
                         "      --version  output version information and exit\n"
                         "\n"
                         "Each key's line shows its value in hexadecimal, as a PC keyboard service\n"
                         "reports it: an ordinary key as its character code and the character, an\n"
                         "extended key (function, cursor, Alt keys) as its scan code times 256.\n"
                         "Keys come from standard input: a terminal, a pipe or a file.\n";
constexpr char version_text[] = "keyhex " KEYHEX_VERSION "\n"
                                "Copyright (C) 2026 The keyhex developers\n"
                                "License MIT: <https://opensource.org/licenses/MIT>\n"
                                "This is free software: you are free to change and redistribute it.\n"
                                "There is NO WARRANTY, to the extent permitted by law.\n";

// What the command line asks for: the key display with its options, or
// help, the version, or an error (said on standard error).
enum class asked_for : uint8_t { keys, help, version, error };
struct command_line {
    asked_for what;
    bool verbose;
    bool to_end;
    uint8_t asks; // what a terminal is asked for
    bool json;
    bool probe;
};

// --ask's values.
struct ask_choice {
    const char* name;
    uint8_t asks;
};
// clang-format off
constexpr ask_choice ask_choices[] = {
    // name   asks
    {"all",   ask_all},
    {"none",  0},
    {"kitty", ask_kitty},
    {"win32", ask_win32},
    {"xterm", ask_xterm},
};
// clang-format on

// clang-format off
constexpr option long_options[] = {
    // name      argument           flag     short
    {"ask",      required_argument, nullptr, 'a'},
    {"to-end",   no_argument,       nullptr, 'e'},
    {"json",     no_argument,       nullptr, 'j'},
    {"probe",    no_argument,       nullptr, 'P'},
    {"verbose",  no_argument,       nullptr, 'v'},
    {"help",     no_argument,       nullptr, 'h'},
    {"version",  no_argument,       nullptr, 'V'},
    {nullptr,    0,                 nullptr, 0},
};
// clang-format on

// The long options that a --name given names: one, or several when it is
// an abbreviation of more than one.
size_t long_options_named(const char* arg)
{
    const char* name = arg + 2;
    const size_t n = std::strcspn(name, "=");
    size_t found = 0;
    for (const option& o : long_options)
        if (o.name != nullptr && std::strncmp(o.name, name, n) == 0)
            ++found;
    return found;
}

asked_for refuse(const char* what, const char* arg, size_t arg_length)
{
    char shown[256];
    const size_t n = arg_length < sizeof shown - 1 ? arg_length : sizeof shown - 1;
    std::memcpy(shown, arg, n);
    shown[n] = '\0';
    const char* const parts[] = {"keyhex: ", what, " '", shown, "' (keyhex --help shows the options)\n"};
    (void)write_text(stderr_handle, parts, std::size(parts));
    return asked_for::error;
}

// POSIX and GNU conventions, by the C library's getopt_long: short options
// bundled (-ve), long ones by any unambiguous prefix (--verb), -- ending the
// options; and /? on Windows. No operand is taken.
command_line read_command_line(int argc, char** argv)
{
    command_line c{asked_for::keys, false, false, ask_all, false, false};
    if (is_windows && argc > 1 && std::strcmp(argv[1], "/?") == 0) {
        c.what = asked_for::help;
        return c;
    }
    opterr = 0; // the messages are keyhex's own
    for (;;) {
        const int prev = optind;
        const int o = getopt_long(argc, argv, "+:a:ejvh", long_options, nullptr);
        if (o == -1)
            break;
        switch (o) {
        case 'a': {
            const ask_choice* chosen = nullptr;
            for (const ask_choice& a : ask_choices)
                if (std::strcmp(optarg, a.name) == 0)
                    chosen = &a;
            if (chosen == nullptr) {
                c.what = refuse("--ask takes all, none, kitty, win32 or xterm, not", optarg, std::strlen(optarg));
                return c;
            }
            c.asks = chosen->asks;
            break;
        }
        case ':': {
            const char* arg = argv[optind - 1];
            const char letter[] = {'-', static_cast<char>(optopt)};
            c.what = arg[1] == '-' ? refuse("option requires an argument", arg, std::strcspn(arg, "="))
                                   : refuse("option requires an argument", letter, sizeof letter);
            return c;
        }
        case 'e':
            c.to_end = true;
            break;
        case 'v':
            c.verbose = true;
            break;
        case 'j':
            c.json = true;
            break;
        case 'P':
            c.probe = true;
            break;
        case 'h':
            c.what = asked_for::help;
            return c;
        case 'V':
            c.what = asked_for::version;
            break;
        default: {
            const char* arg = argv[optind > prev ? optind - 1 : prev];
            if (arg[1] == '-') {
                const size_t named = long_options_named(arg);
                const size_t length = std::strcspn(arg, "=");
                c.what = named > 1    ? refuse("ambiguous option", arg, length)
                         : named == 1 ? refuse("option takes no argument", arg, std::strlen(arg))
                                      : refuse("unknown option", arg, length);
                return c;
            }
            const char letter[] = {'-', static_cast<char>(optopt)};
            c.what = refuse("unknown option", letter, sizeof letter);
            return c;
        }
        }
    }
    if (optind < argc)
        c.what = refuse("unexpected argument", argv[optind], std::strlen(argv[optind]));
    return c;
}

// One line on standard error, written whole; there is nothing to do if even
// this fails. On the terminal that shows the key lines it starts a line of
// its own, the last key line having no line end.
void say(const char* what, const char* detail)
{
    const char* const start = is_device(stderr_handle) && is_device(stdout_handle) ? "\n" : "";
    const char* const parts[] = {
        start, "keyhex: ", what, detail != nullptr ? ": " : "", detail != nullptr ? detail : "", "\n"};
    (void)write_text(stderr_handle, parts, std::size(parts));
}

void report(const char* what, int err) { say(what, std::strerror(err)); }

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
    const command_line c = read_command_line(argc, argv);
    switch (c.what) {
    case asked_for::keys:
        break;
    case asked_for::help: {
        const char* const parts[] = {usage};
        tell(parts, std::size(parts));
    }
    case asked_for::version: {
        const char* const parts[] = {version_text};
        tell(parts, std::size(parts));
    }
    case asked_for::error:
        DosExit(EXIT_PROCESS, 2);
    }
    kbd_ask(c.asks);
    kbd_take_device();
    if (c.probe) {
        char found[2048];
        const size_t n = kbd_probe(found, sizeof found);
        terminal_restore(); // the report on the terminal as found
        found[n < sizeof found ? n : sizeof found - 1] = '\0';
        const char* const parts[] = {found};
        tell(parts, std::size(parts));
    }
    console_start();
    // A person typing, with -v: each key's text leaves at once, whatever
    // standard output is (keyhex -v | tee log).
    if ((c.verbose || c.json) && is_device(stdin_handle))
        console_show_each_call();
    const int result = c.json ? run_key_json(!c.to_end) : run_key_display(c.verbose, !c.to_end);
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
    // A captured file that q cut short says so, once, where a person looks.
    if (status == 0 && !c.to_end && kbd_file_input_left())
        say("stopped at q with input left (keyhex --to-end reads it all)", nullptr);
    DosExit(EXIT_PROCESS, status);
}

// The terminal on standard input: the input state keyhex reads in and the key
// modes it asks of the terminal, kept from the first read to the end, and
// given back on every way out.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "terminfo.h"

namespace {

constexpr int tty_fd = 0;

// Written by the main flow and by signal handlers; a handler runs to its end
// before the main flow goes on, so no state is seen half written.
struct termios found_state;            // as found, to be given back
struct termios read_state[2];          // the reading state with ISIG off, on
volatile sig_atomic_t entered = 0;     // read_state is in force
volatile sig_atomic_t signal_keys = 0; // which read_state is in force
volatile sig_atomic_t suspended = 0;   // given back for a stop, not yet taken again
bool controlling = false;              // the terminal is the session's controlling terminal

// Key modes. The queries go to the terminal behind standard input; the modes
// in force are kept as the bytes that set them and the bytes that reset them
// (newest first), for a stop, a continue and the way out.
int tty_out = -1;
constexpr size_t modes_room = 256;
char set_modes[modes_room];
volatile sig_atomic_t set_length = 0;
char reset_modes[modes_room];
volatile sig_atomic_t reset_length = 0;

enum class asking : uint8_t {
    nothing,  // no negotiation, or it is over
    kitty,    // the kitty flags query and DA1 sent
    identity, // no kitty reply came before DA1: XTVERSION, DA2 and DA1 sent
};
asking state = asking::nothing;
bool asked = false;
bool kitty_protocol = false;
bool modify_other_keys = false; // the terminal said it has xterm's modifyOtherKeys

// kitty keyboard protocol, pushed on its stack of flags: disambiguate (1),
// alternate keys (4), all keys as escape codes (8), associated text (16);
// no event types (2), so no releases.
constexpr char kitty_push[] = "\x1b[>29u";
constexpr char kitty_pop[] = "\x1b[<u";
// The flags query, then DA1. st and its kin take CSI ? u for restore-cursor
// (SCORC): between DECSC and DECRC it restores the position just saved, so
// the cursor stays where it is in every terminal.
constexpr char kitty_query[] = "\x1b\x37\x1b[?u\x1b\x38\x1b[c"; // DECSC, CSI ? u, DECRC, DA1
constexpr char identity_query[] = "\x1b[>0q\x1b[>c\x1b[c";      // XTVERSION, DA2, then DA1
constexpr char modify_other_keys_set[] = "\x1b[>4;2m";          // xterm modifyOtherKeys level 2
constexpr char modify_other_keys_reset[] = "\x1b[>4m";
constexpr uint32_t da2_xterm = 41;
constexpr uint32_t da2_tmux = 84;

void send(const char* bytes, size_t n)
{
    size_t done = 0;
    while (done < n && tty_out >= 0) {
        const ssize_t w = write(tty_out, bytes + done, n - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else if (w == 0 || errno != EINTR)
            return; // the terminal is gone: nothing to set or give back
    }
}

// Sets a mode now, and remembers how to set it again and to reset it. The
// strings are changed with every signal held back, so that a handler sees
// them whole, before or after.
void take_mode(const char* set, size_t set_n, const char* reset, size_t reset_n)
{
    const auto have_set = static_cast<size_t>(set_length);
    const auto have_reset = static_cast<size_t>(reset_length);
    if (have_set + set_n > modes_room || have_reset + reset_n > modes_room)
        return;
    sigset_t all;
    sigset_t was;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &was);
    std::memcpy(set_modes + have_set, set, set_n);
    set_length = static_cast<sig_atomic_t>(have_set + set_n);
    // Newest first.
    std::memmove(reset_modes + reset_n, reset_modes, have_reset);
    std::memcpy(reset_modes, reset, reset_n);
    reset_length = static_cast<sig_atomic_t>(have_reset + reset_n);
    sigprocmask(SIG_SETMASK, &was, nullptr);
    send(set, set_n);
}

// Whether to ask at all: standard output is this terminal or a regular file.
// On a pipe, a pager may share the terminal and take the replies as keys.
bool output_allows_asking()
{
    struct stat in = {};
    struct stat out = {};
    if (fstat(tty_fd, &in) != 0 || fstat(1, &out) != 0)
        return false;
    if (S_ISREG(out.st_mode))
        return true;
    return isatty(1) != 0 && S_ISCHR(out.st_mode) && out.st_rdev == in.st_rdev;
}

void start_asking()
{
    if (!output_allows_asking())
        return;
    const char* name = ttyname(tty_fd);
    tty_out = name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (tty_out < 0)
        tty_out = tty_fd;
    // Keypad transmit mode, as curses programs set it.
    char smkx[64];
    char rmkx[64];
    size_t smkx_n = 0;
    size_t rmkx_n = 0;
    keypad_transmit_strings(tty_out, smkx, &smkx_n, rmkx, &rmkx_n, sizeof smkx);
    if (smkx_n > 0)
        take_mode(smkx, smkx_n, rmkx, rmkx_n);
    state = asking::kitty;
    asked = true;
    send(kitty_query, sizeof kitty_query - 1);
}

// Signals that end the process by default, and the crash signals: each gives
// the terminal back, then the process dies of it as it would have.
constexpr int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
    SIGXCPU, SIGXFSZ, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV, SIGSYS,
};

int set_state(const struct termios* t)
{
    // TCSANOW: TCSAFLUSH would drop typeahead, TCSADRAIN would hang on output
    // stopped by Ctrl+S.
    while (tcsetattr(tty_fd, TCSANOW, t) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

void make_read_states()
{
    struct termios t = found_state;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP);
    // The output carries its own CR LF; ONLCR would make it CR CR LF.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    read_state[0] = t;
    t.c_lflag |= ISIG;
    read_state[1] = t;
}

void set_default(int sig)
{
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void unblock(int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_ending_signal(int sig)
{
    terminal_restore();
    set_default(sig);
    unblock(sig);
    (void)raise(sig); // its own action ends the process; there is no failing to report
    _exit(128 + sig); // not reached
}

// Taken up again after a stop: the terminal as the shell left it is the one
// to give back at the end, and the reading state goes on from it.
void take_terminal_again()
{
    const bool given_back = suspended != 0;
    if (given_back) {
        if (tcgetattr(tty_fd, &found_state) == 0)
            make_read_states();
        suspended = 0;
    }
    set_state(&read_state[signal_keys != 0 ? 1 : 0]);
    if (given_back) // once: a second push would stay on the terminal's stack
        send(set_modes, static_cast<size_t>(set_length));
}

void on_continue(int)
{
    const int saved = errno;
    if (entered != 0)
        take_terminal_again();
    errno = saved;
}

void install(int sig, void (*handler)(int));

void on_stop(int sig)
{
    const int saved = errno;
    terminal_restore();
    suspended = 1;
    set_default(sig);
    unblock(sig);
    (void)raise(sig); // stops here until SIGCONT
    install(sig, on_stop);
    entered = 1;
    take_terminal_again();
    errno = saved;
}

void install(int sig, void (*handler)(int))
{
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
        return; // a signal ignored at start stays ignored
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGCONT);
    sigaddset(&sa.sa_mask, SIGTSTP);
    sa.sa_flags = 0; // no SA_RESTART: reads and writes retry EINTR themselves
    sigaction(sig, &sa, nullptr);
}

} // namespace

bool terminal_is_tty()
{
    static const bool tty = isatty(tty_fd) != 0;
    return tty;
}

int terminal_enter()
{
    if (entered != 0)
        return 0;
    if (tcgetattr(tty_fd, &found_state) != 0)
        return errno;
    make_read_states();
    signal_keys = (found_state.c_lflag & ISIG) != 0 ? 1 : 0;
    controlling = tcgetsid(tty_fd) != -1;
    for (const int sig : ending_signals)
        install(sig, on_ending_signal);
    install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    entered = 1;
    const int rc = set_state(&read_state[signal_keys != 0 ? 1 : 0]);
    if (rc != 0) {
        terminal_restore();
        return rc;
    }
    start_asking();
    return 0;
}

bool terminal_hung_up(int err)
{
    // A hung-up terminal's file answers every call but close with EIO, or
    // a read with 0. Before the hang-up is through, a read sees EIO once the
    // other side has closed; so does a read from a background process group,
    // which is no hang-up.
    const pid_t group = tcgetpgrp(tty_fd);
    const bool hung_up = err == EIO ? group < 0 || group == getpgrp() : group < 0 && errno == EIO;
    if (!hung_up)
        return false;
    if (controlling)
        (void)raise(SIGHUP); // its handler gives the terminal back and ends the process
    return true;
}

bool terminal_asked() { return asked; }

void terminal_reply(const reply_report& reply)
{
    const reply_kind kind = reply.kind;
    const uint32_t value = reply.value;
    switch (state) {
    case asking::nothing:
        return;
    case asking::kitty:
        if (kind == reply_kind::kitty_flags && !kitty_protocol) {
            kitty_protocol = true;
            take_mode(kitty_push, sizeof kitty_push - 1, kitty_pop, sizeof kitty_pop - 1);
        } else if (kind == reply_kind::primary_attributes) {
            // DA1 comes after every reply to what was asked before it.
            if (kitty_protocol) {
                state = asking::nothing;
            } else {
                state = asking::identity;
                send(identity_query, sizeof identity_query - 1);
            }
        }
        return;
    case asking::identity:
        if ((kind == reply_kind::version && value != 0) ||
            (kind == reply_kind::secondary_attributes && (value == da2_xterm || value == da2_tmux)))
            modify_other_keys = true;
        else if (kind == reply_kind::primary_attributes) {
            state = asking::nothing;
            if (modify_other_keys)
                take_mode(modify_other_keys_set, sizeof modify_other_keys_set - 1, modify_other_keys_reset,
                          sizeof modify_other_keys_reset - 1);
        }
        return;
    }
}

int terminal_signal_of(uint8_t ch)
{
    if (entered == 0 || signal_keys == 0)
        return 0;
    const cc_t c = ch;
    if (c == _POSIX_VDISABLE)
        return 0;
    if (c == found_state.c_cc[VINTR])
        return SIGINT;
    if (c == found_state.c_cc[VQUIT])
        return SIGQUIT;
    if (c == found_state.c_cc[VSUSP])
        return SIGTSTP;
    return 0;
}

// A terminal that hung up has no state to ask or set; its next read tells
// that the input has ended, if the hang-up did not end the process.
int terminal_signal_keys(bool* on)
{
    struct termios t;
    if (tcgetattr(tty_fd, &t) != 0) {
        const int err = errno;
        if (!terminal_hung_up(err))
            return err;
        t.c_lflag = signal_keys != 0 ? ISIG : 0;
    }
    *on = (t.c_lflag & ISIG) != 0;
    return 0;
}

int terminal_set_signal_keys(bool on)
{
    signal_keys = on ? 1 : 0;
    const int rc = set_state(&read_state[on ? 1 : 0]);
    return rc != 0 && terminal_hung_up(rc) ? 0 : rc;
}

void terminal_restore()
{
    if (entered == 0)
        return;
    entered = 0;
    const int saved = errno;
    send(reset_modes, static_cast<size_t>(reset_length));
    set_state(&found_state);
    errno = saved;
}

// The terminal on standard input: the input state keyhex reads in, kept from
// the first read to the end, and given back on every way out.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int tty_fd = 0;

// Written by the main flow and by signal handlers; a handler runs to its end
// before the main flow goes on, so no state is seen half written.
struct termios found_state;            // as found, to be given back
struct termios read_state[2];          // the reading state with ISIG off, on
volatile sig_atomic_t entered = 0;     // read_state is in force
volatile sig_atomic_t signal_keys = 0; // which read_state is in force
volatile sig_atomic_t suspended = 0;   // given back for a stop, not yet taken again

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
    if (suspended != 0) {
        if (tcgetattr(tty_fd, &found_state) == 0)
            make_read_states();
        suspended = 0;
    }
    set_state(&read_state[signal_keys != 0 ? 1 : 0]);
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
    for (const int sig : ending_signals)
        install(sig, on_ending_signal);
    install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    entered = 1;
    const int rc = set_state(&read_state[signal_keys != 0 ? 1 : 0]);
    if (rc != 0)
        terminal_restore();
    return rc;
}

int terminal_signal_keys(bool* on)
{
    struct termios t;
    if (tcgetattr(tty_fd, &t) != 0)
        return errno;
    *on = (t.c_lflag & ISIG) != 0;
    return 0;
}

int terminal_set_signal_keys(bool on)
{
    signal_keys = on ? 1 : 0;
    return set_state(&read_state[on ? 1 : 0]);
}

void terminal_restore()
{
    if (entered == 0)
        return;
    entered = 0;
    const int saved = errno;
    set_state(&found_state);
    errno = saved;
}

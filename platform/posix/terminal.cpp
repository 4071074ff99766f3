// The terminal on standard input: the input state keyhex reads in and the key
// modes it asks of the terminal, kept from the first read to the end, and
// given back on every way out.
#include "terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "../../pc_keys/key_modes.h"
#include "terminfo.h"
#include "vt_console.h"

namespace {

constexpr int tty_fd = 0;

// Written by the main flow and by signal handlers; a handler runs to its end
// before the main flow goes on, so no state is seen half written.
struct termios found_state;            // as found, to be given back
struct termios read_state[2];          // the reading state with ISIG off, on
volatile sig_atomic_t entered = 0;     // read_state is in force
volatile sig_atomic_t signal_keys = 0; // which read_state is in force
volatile sig_atomic_t suspended = 0;   // given back for a stop, not yet taken again
volatile sig_atomic_t giving_back = 0; // the way out waits for the terminal's last answers
bool controlling = false;              // the terminal is the session's controlling terminal

// Key-mode writes go to the terminal behind standard input, through a file
// of its own.
int tty_out = -1;

// How long after its last query keyhex waits at the end for the answers
// still to come, so that none reaches the program after it: DA1, which
// every terminal of this kind answers and answers last. An answer takes
// the link's round trip; 200 ms each way, as over a slow ssh link, brings
// it some 410 ms after the query.
constexpr long reply_wait_ms = 1000;
struct timespec asked_at;

// The key stream that reads the terminal: its bytes held may hold answers.
const key_stream* reading = nullptr;

// What was read while waiting for answers before a stop, handed back to
// the reader when it goes on.
constexpr size_t stash_room = 4096;
uint8_t stash[stash_room];
volatile sig_atomic_t stash_length = 0;
volatile sig_atomic_t stash_taken = 0;

// How long a write of key modes may wait on a terminal whose output is
// stopped (XOFF, Ctrl+S) or that nobody reads; past it the terminal counts
// as stuck and nothing more is sent, so that every way out ends in bounded
// time, giving back the input state at least.
constexpr int send_wait_ms = 250;
volatile sig_atomic_t output_stuck = 0;

// Bytes read to be read again, after those already kept, as many as fit.
void stash_bytes(const uint8_t* bytes, size_t n)
{
    const auto have = static_cast<size_t>(stash_length);
    const size_t keep = n < stash_room - have ? n : stash_room - have;
    std::memcpy(stash + have, bytes, keep);
    stash_length = static_cast<sig_atomic_t>(have + keep);
}

void send(const char* bytes, size_t n)
{
    size_t done = 0;
    while (done < n && tty_out >= 0 && output_stuck == 0) {
        pollfd p{tty_out, POLLOUT, 0};
        const int ready = poll(&p, 1, send_wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            output_stuck = 1;
            return;
        }
        const ssize_t w = write(tty_out, bytes + done, n - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else if (w < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        else
            return; // the terminal is gone: nothing to set or give back
    }
}

// The negotiation's writes; the time of its last query is kept for the
// wait at the end. Safe in a signal handler.
void send_key_modes(const char* bytes, size_t n, bool query)
{
    if (query)
        clock_gettime(CLOCK_MONOTONIC, &asked_at);
    send(bytes, n);
}

// Mode strings are changed with every signal held back, so that a handler
// sees them whole, before or after.
sigset_t hold_signals()
{
    sigset_t all;
    sigset_t was;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &was);
    return was;
}

void release_signals(const sigset_t& was) { sigprocmask(SIG_SETMASK, &was, nullptr); }

long ms_since(const struct timespec& t)
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
}

// Takes the answers still to come off the terminal, up to DA1 or until the
// wait is over, so that none reaches the program after keyhex; what is
// read is kept for a reader that goes on after a stop. The key stream's
// bytes held are looked through first, as they may hold the start of the
// answers.
void take_answers_still_to_come()
{
    if (!key_modes_awaiting())
        return;
    da1_watch watch{};
    if (reading != nullptr) {
        const key_stream& s = *reading;
        watch.in_reply = s.in_reply;
        watch.reply = s.reply;
        if (s.start <= s.end && s.end <= key_stream_size && watch_for_da1(watch, s.bytes + s.start, s.end - s.start))
            return;
    }
    for (;;) {
        const long left = reply_wait_ms - ms_since(asked_at);
        if (left <= 0)
            return;
        pollfd p{tty_fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        uint8_t chunk[512];
        const ssize_t n = read(tty_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const auto got = static_cast<size_t>(n);
        stash_bytes(chunk, got);
        if (watch_for_da1(watch, chunk, got))
            return;
    }
}

// What standard output is, beside standard input's terminal.
output_kind output_of()
{
    struct stat in = {};
    struct stat out = {};
    if (fstat(tty_fd, &in) != 0 || fstat(1, &out) != 0)
        return {false, false};
    return {S_ISREG(out.st_mode),
            isatty(1) != 0 && S_ISCHR(out.st_mode) && S_ISCHR(in.st_mode) && out.st_rdev == in.st_rdev};
}

void start_asking()
{
    if (!key_modes_may_ask(output_of()))
        return;
    const char* name = ttyname(tty_fd);
    // A file of its own, non-blocking, so that no write of key modes can
    // hang on a stopped terminal (send waits a bounded time).
    tty_out = name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (tty_out < 0)
        tty_out = tty_fd;
    const terminal_entry entry = terminal_entry_of(tty_out);
    const sigset_t was = hold_signals();
    key_modes_start({entry.smkx, entry.smkx_length, entry.rmkx, entry.rmkx_length, entry.takes_queries},
                    send_key_modes);
    release_signals(was);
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

// On a virtual console in raw keyboard mode every byte is a keycode: no
// byte may be acted on (the make code of 2 is 0x03, of 9 0x0a, of R 0x13),
// so the signal keys are keyhex's to act on in both states.
struct termios vt_read_state()
{
    struct termios t = found_state;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | IMAXBEL);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN | ISIG);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

void make_vt_read_states()
{
    read_state[0] = vt_read_state();
    read_state[1] = read_state[0];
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
        vt_take_again();
        if (vt_taken())
            make_vt_read_states();
        suspended = 0;
    }
    set_state(&read_state[signal_keys != 0 ? 1 : 0]);
    if (given_back) { // once: a second push would stay on the terminal's stack
        output_stuck = 0;
        key_modes_send_sets(send_key_modes);
    }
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
    // The reading state before anything that takes time: from here on a key
    // is neither echoed nor edited, and what was typed ahead in line mode
    // can be read as it stands.
    entered = 1;
    const int rc = set_state(&read_state[signal_keys != 0 ? 1 : 0]);
    if (rc != 0) {
        terminal_restore();
        return rc;
    }
    // A virtual console's own keyboard where it can be had; what was typed
    // before it is read from the stash, as the console sent it.
    size_t typed_ahead = 0;
    if (vt_take(tty_fd, found_state, vt_read_state(), stash, stash_room, &typed_ahead))
        make_vt_read_states();
    stash_length = static_cast<sig_atomic_t>(typed_ahead);
    stash_taken = 0;
    if (!vt_taken()) // the console's answers would read as keycodes; it has no key protocol to ask for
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

bool terminal_asked() { return key_modes_asked(); }

bool terminal_reports_ctrl_h() { return key_modes_report_ctrl_h(); }

bool terminal_sends_keypad_with_num_lock_off() { return key_modes_keypad_with_num_lock_off(); }

// XTVERSION's text, DCS > | text ST, as the terminal named itself: its
// printable bytes, for --probe.
char version_text[reply_kept_bytes + 1];

void keep_version(const reply_scan& r)
{
    size_t n = 0;
    for (size_t i = 4; i < r.kept_length && r.kept[i] >= 0x20 && r.kept[i] < 0x7f; ++i)
        version_text[n++] = static_cast<char>(r.kept[i]);
    version_text[n] = '\0';
}

void terminal_reply(const reply_report& reply)
{
    if (reply.kind == reply_kind::version && reading != nullptr)
        keep_version(reading->reply);
    const sigset_t was = hold_signals();
    key_modes_reply(reply, send_key_modes);
    release_signals(was);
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
    if (vt_taken()) { // never the terminal's to act on: keyhex's
        *on = signal_keys != 0;
        return 0;
    }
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
    const int saved = errno;
    // The answers still to come are awaited in the reading state, so that
    // none is echoed, with signals let in: a way out that comes meanwhile (a
    // second signal, Ctrl+Z) comes here again and gives everything back at
    // once, without waiting.
    const bool waits = giving_back == 0;
    if (waits) {
        giving_back = 1;
        take_answers_still_to_come();
    }
    // Given back whole: no handler cuts in half way.
    const sigset_t was = hold_signals();
    if (entered != 0) {
        entered = 0;
        key_modes_send_resets(send_key_modes);
        vt_give_back();
        set_state(&found_state);
    }
    if (waits)
        giving_back = 0;
    release_signals(was);
    errno = saved;
}

void terminal_reading(const key_stream* s) { reading = s; }

// Whether a process named name is among keyhex's parents (Linux's /proc:
// each one's stat gives its parent, after its name in parentheses). mosh
// sets nothing in the environment; its server starts the shell itself.
bool parent_named(const char* name)
{
    long pid = static_cast<long>(getppid());
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        char path[40];
        const int written = std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        if (written <= 0 || static_cast<size_t>(written) >= sizeof path)
            return false;
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char stat[512];
        const ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (n <= 0)
            return false;
        stat[n] = '\0';
        const char* open_paren = std::strchr(stat, '(');
        const char* close_paren = std::strrchr(stat, ')');
        if (open_paren == nullptr || close_paren == nullptr || close_paren < open_paren)
            return false;
        const size_t length = static_cast<size_t>(close_paren - open_paren - 1);
        if (length == std::strlen(name) && std::memcmp(open_paren + 1, name, length) == 0)
            return true;
        // ") S 1234 ...": the state, then the parent's pid.
        if (close_paren[1] != ' ' || close_paren[2] == '\0' || close_paren[3] != ' ')
            return false;
        char* after = nullptr;
        pid = std::strtol(close_paren + 4, &after, 10);
        if (after == close_paren + 4)
            return false;
    }
    return false;
}

size_t terminal_probe_report(char* out, size_t room)
{
    const probe_context c{terminal_is_tty(),      terminal_is_tty() && key_modes_may_ask(output_of()),
                          std::getenv("TERM"),    version_text[0] != '\0' ? version_text : nullptr,
                          std::getenv("TMUX"),    std::getenv("STY"),
                          std::getenv("SSH_TTY"), parent_named("mosh-server")};
    return key_modes_report(c, key_modes_found(), out, room);
}

void terminal_keyboard_lost(const uint8_t* bytes, size_t n)
{
    const sigset_t was = hold_signals();
    make_read_states();
    stash_bytes(bytes, n);
    release_signals(was);
    (void)set_state(&read_state[signal_keys != 0 ? 1 : 0]);
}

size_t terminal_take_stashed(uint8_t* into, size_t room)
{
    const auto have = static_cast<size_t>(stash_length);
    const auto taken = static_cast<size_t>(stash_taken);
    if (taken >= have)
        return 0;
    const size_t n = have - taken < room ? have - taken : room;
    std::memcpy(into, stash + taken, n);
    if (taken + n == have) {
        stash_length = 0;
        stash_taken = 0;
    } else {
        stash_taken = static_cast<sig_atomic_t>(taken + n);
    }
    return n;
}

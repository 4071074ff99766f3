// The Linux console's raw keyboard, taken at the first read and given back on
// every way out: by keyhex itself, or, when it is killed, by its watchdog.
#include "vt_console.h"

#ifdef __linux__

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int console_fd = -1;
volatile sig_atomic_t taken = 0;
volatile sig_atomic_t lost = 0; // the raw mode was ended from outside
int found_mode = K_XLATE;
unsigned long found_locks = 0; // KDGKBLED: the locks, and in the high nibble their defaults
vt_keymap keymap;
vt_keymap::diacritic diacritics[256];
vt_key_state key_state;

void read_keymap(int fd)
{
    for (unsigned table = 0; table < vt_tables; ++table)
        for (unsigned k = 0; k < vt_keycodes; ++k) {
            struct kbentry e = {static_cast<unsigned char>(table), static_cast<unsigned char>(k), 0};
            keymap.entry[table][k] = ioctl(fd, KDGKBENT, &e) == 0 ? e.kb_value : 0;
        }
    static struct kbdiacrsuc found = {};
    keymap.diacritics = diacritics;
    keymap.diacritic_count = 0;
    if (ioctl(fd, KDGKBDIACRUC, &found) == 0) {
        const unsigned n = found.kb_cnt < 256 ? found.kb_cnt : 256;
        for (unsigned i = 0; i < n; ++i)
            diacritics[i] = {found.kbdiacruc[i].diacr, found.kbdiacruc[i].base, found.kbdiacruc[i].result};
        keymap.diacritic_count = n;
    }
}

// What the console sent before the raw mode, as bytes: read as typed.
size_t read_typeahead(int fd, uint8_t* into, size_t room)
{
    size_t n = 0;
    while (n < room) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1)
            break;
        const ssize_t r = read(fd, into + n, room - n);
        if (r <= 0)
            break;
        n += static_cast<size_t>(r);
    }
    return n;
}

bool same_state(const struct termios& a, const struct termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

// The watchdog: a child that waits for keyhex to end (its end of a pipe
// closes with it, however it ends) and gives the console back where keyhex
// could not: the raw mode, and keyhex's terminal state, where still in
// force; the locks as found. It ignores the signals sent to keyhex's group.
void start_watchdog(int fd, const struct termios& found, const struct termios& raw_state)
{
    int ends[2];
    if (pipe(ends) != 0)
        return;
    const pid_t child = fork();
    if (child != 0) {
        close(ends[0]);
        if (child > 0)
            (void)fcntl(ends[1], F_SETFD, FD_CLOEXEC); // held, and closed only by keyhex's end
        else
            close(ends[1]);
        return;
    }
    // None of keyhex's handlers: they would take the terminal again on
    // SIGCONT, or give it back on a signal meant for keyhex.
    for (int sig = 1; sig < NSIG; ++sig)
        (void)signal(sig, SIG_DFL);
    for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2})
        (void)signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    close(ends[1]);
    for (int other = 1; other < 1024; ++other)
        if (other != fd && other != ends[0])
            close(other);
    for (;;) {
        char c;
        const ssize_t r = read(ends[0], &c, 1);
        if (r == 0 || (r < 0 && errno != EINTR))
            break;
    }
    int mode = K_XLATE;
    if (ioctl(fd, KDGKBMODE, &mode) == 0 && mode == K_MEDIUMRAW) {
        (void)ioctl(fd, KDSKBMODE, found_mode);
        (void)ioctl(fd, KDSKBLED, found_locks);
    }
    struct termios now = {};
    if (tcgetattr(fd, &now) == 0 && same_state(now, raw_state))
        (void)tcsetattr(fd, TCSANOW, &found);
    _exit(0);
}

} // namespace

bool vt_take(int fd, const struct termios& found, const struct termios& raw_state, uint8_t* typeahead, size_t room,
             size_t* got)
{
    *got = 0;
    int mode = 0;
    if (ioctl(fd, KDGKBMODE, &mode) != 0) // ENOTTY: not a virtual console
        return false;
    if (mode != K_XLATE && mode != K_UNICODE)
        return false; // another program's raw mode: left alone
    if (tcgetsid(fd) != getsid(0))
        return false; // another session's console, which even root leaves to it
    if (ioctl(fd, KDGKBLED, &found_locks) != 0)
        return false;
    read_keymap(fd); // before the raw mode, in which a keymap's Unicode entries read as holes
    found_mode = mode;
    // KDSKBMODE flushes the console's input queue: what was typed up to
    // now is read out first, the last of it in the state that reads
    // keycodes, so that only the instant between that read and the
    // switch is left.
    *got = read_typeahead(fd, typeahead, room);
    struct termios reading = {};
    const bool have_reading = tcgetattr(fd, &reading) == 0;
    (void)tcsetattr(fd, TCSANOW, &raw_state);
    *got += read_typeahead(fd, typeahead + *got, room - *got);
    if (ioctl(fd, KDSKBMODE, K_MEDIUMRAW) != 0) { // EPERM: not this session's console
        if (have_reading)
            (void)tcsetattr(fd, TCSANOW, &reading); // the bytes are read as before
        return false;
    }
    console_fd = fd;
    key_state = vt_key_state{};
    key_state.locks = static_cast<uint8_t>(found_locks & 0x07);
    taken = 1;
    start_watchdog(fd, found, raw_state);
    return true;
}

bool vt_taken() { return taken != 0; }

bool vt_still_raw()
{
    if (taken == 0)
        return false;
    int mode = K_MEDIUMRAW;
    if (ioctl(console_fd, KDGKBMODE, &mode) != 0 || mode == K_MEDIUMRAW)
        return true;
    // Alt+SysRq+R (unRaw) or another program: the console makes bytes
    // again. Its mode and locks are still given back as found at the end.
    taken = 0;
    lost = 1;
    return false;
}

void vt_give_back()
{
    if (taken == 0 && lost == 0)
        return;
    taken = 0;
    lost = 0;
    const int saved = errno;
    (void)ioctl(console_fd, KDSKBMODE, found_mode);
    (void)ioctl(console_fd, KDSKBLED, found_locks);
    errno = saved;
}

void vt_take_again()
{
    if (console_fd < 0 || taken != 0)
        return;
    const int saved = errno;
    // The locks as the shell left them; no key is held any more.
    unsigned long locks = 0;
    if (ioctl(console_fd, KDGKBLED, &locks) == 0)
        found_locks = locks;
    if (ioctl(console_fd, KDSKBMODE, K_MEDIUMRAW) == 0) {
        taken = 1;
        key_state = vt_key_state{};
        key_state.locks = static_cast<uint8_t>(found_locks & 0x07);
    }
    errno = saved;
}

const vt_keymap& vt_map() { return keymap; }
vt_key_state& vt_state() { return key_state; }

void vt_show_locks(uint8_t locks)
{
    if (taken != 0)
        (void)ioctl(console_fd, KDSKBLED, (found_locks & 0xf0UL) | locks);
}

#else // not Linux: no virtual console

bool vt_take(int, const struct termios&, const struct termios&, uint8_t*, size_t, size_t* got)
{
    *got = 0;
    return false;
}
bool vt_taken() { return false; }
bool vt_still_raw() { return false; }
void vt_give_back() {}
void vt_take_again() {}
const vt_keymap& vt_map()
{
    static const vt_keymap none{};
    return none;
}
vt_key_state& vt_state()
{
    static vt_key_state none{};
    return none;
}
void vt_show_locks(uint8_t) {}

#endif

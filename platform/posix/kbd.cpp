// Keyboard calls on standard input: a terminal is read unechoed a byte at a
// time and its key sequences decoded; anything else is read as the bytes a
// terminal would have sent.
#include "../kbd.h"
#include "../kbd_arrival.h"
#include "../kbd_device.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../pc_keys/key_modes.h"
#include "../../pc_keys/key_stream.h"
#include "charset.h"
#include "terminal.h"
#include "terminfo.h"
#include "vt_console.h"

namespace {

constexpr int input_fd = 0;

// How long a terminal may stay quiet inside a key sequence before what came
// is taken as it stands: a lone ESC as the Esc key. Well under the 100 ms a
// person notices, and more than twice the 20 ms gap a slow link can leave
// between the bytes of one key.
constexpr int sequence_gap_ms = 50;

key_stream input;
terminfo_keys entry_keys;
bool input_ready = false;
bool input_is_tty = false;
bool stream_ready = false; // ready, and a pipe or file: keys straight from the stream
int read_error = 0;        // the errno of the read that failed, for the keyboard call that hands it on
kbd_arrival_fn arrival_watcher = nullptr;

// tmux or screen between keyhex and the terminal: the outer terminal's Alt
// may come as the eighth bit, and nothing here can ask it otherwise.
bool layer_between = false;
// What keys come in, as the stream and the modes taken say: made again
// whenever either may have changed (the modes entered, a reply).
key_encoding encoding{};
bool encoding_entered = false; // made again once the terminal was first entered

void know_encoding()
{
    encoding = {
        input.family,  false, static_cast<uint8_t>(input.ctrl_h_reported ? 1 : 0), false, input.backspace_is_del,
        layer_between, false};
    key_modes_encoding(encoding);
}

void arrived(const arrival& a)
{
    if (input.ctrl_h_reported && encoding.modify_level == 0)
        encoding.modify_level = 1; // a modifyOtherKeys report came
    arrival_watcher({a.kind,
                     a.code,
                     true,
                     a.bytes,
                     a.length,
                     a.total,
                     input.family,
                     a.protocol,
                     a.reply,
                     a.event,
                     false,
                     {},
                     encoding});
}

// Whether input came within timeout_ms (-1: as long as it takes): 1, or 0
// for none; -1 when a signal came first.
int wait_readable(int timeout_ms)
{
    pollfd p{input_fd, POLLIN, 0};
    const int n = poll(&p, 1, timeout_ms);
    if (n >= 0)
        return n > 0 ? 1 : 0;
    return errno == EINTR ? -1 : 1; // any other failure: the read reports it
}

fill_result fill_from_input(uint8_t* into, size_t room, size_t* got, bool rest_of_key)
{
    for (;;) {
        // Only a terminal has timing; a pipe or file is waited on to its
        // end. On a terminal, what was read before a stop, while its last
        // answers were awaited, comes first; a signal may bring it.
        if (input_is_tty) {
            if (const size_t n = terminal_take_stashed(into, room); n > 0) {
                *got = n;
                return fill_result::data;
            }
            if (rest_of_key) {
                const int ready = wait_readable(sequence_gap_ms);
                if (ready < 0)
                    continue;
                if (ready == 0)
                    return fill_result::quiet;
            }
        }
        const ssize_t n = read(input_fd, into, room);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return fill_result::data;
        }
        const int err = n == 0 ? 0 : errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK) { // standard input left non-blocking
            wait_readable(-1);
            continue;
        }
        if (input_is_tty && terminal_hung_up(err))
            return fill_result::ended; // where SIGHUP is ignored; otherwise it ended the process
        if (n == 0)
            return fill_result::ended;
        read_error = err;
        return fill_result::failed;
    }
}

void make_ready()
{
    if (input_ready)
        return;
    input_ready = true;
    input_is_tty = terminal_is_tty();
    input.family = term_family_from_name(std::getenv("TERM"));
    layer_between = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
    // The entry's key strings; and its function keys' numbering gives the
    // family where the name does not (an alias, screen.linux): a VT220's
    // F13..F20 are Shift+F3..F10.
    function_key_convention convention = function_key_convention::none;
    if (terminfo_keys_of(&entry_keys, &convention, &input.backspace_is_del)) {
        if (convention == function_key_convention::vt220 && input.family == term_family::xterm)
            input.family = term_family::vt220;
        terminfo_keep_differences(entry_keys, input.family);
        input.terminfo = entry_keys.count > 0 ? &entry_keys : nullptr;
        input.entry_led_otherwise = input.terminfo != nullptr && terminfo_has_strings_led_otherwise(entry_keys);
    }
    input.utf8 = charset_is_utf8(input_fd);
    input.timed = input_is_tty;
    input.on_arrival = arrival_watcher != nullptr ? arrived : nullptr;
    know_encoding();
    stream_ready = !input_is_tty;
    if (input_is_tty)
        terminal_reading(&input);
}

// A Linux console in raw keyboard mode: its keycodes read, each event's PC
// keystrokes handed out one at a time. What it typed before the raw mode
// comes first, decoded as the console's bytes.
uint8_t vt_bytes[64];
size_t vt_held_bytes = 0;
console_codes vt_codes_held{};
size_t vt_next_code = 0;
key_stream typed_ahead;
bool typed_ahead_read = false;

fill_result fill_from_stash(uint8_t* into, size_t room, size_t* got, bool)
{
    *got = terminal_take_stashed(into, room);
    return *got > 0 ? fill_result::data : fill_result::ended;
}

// The next keystroke from the console: true with its code, false with a
// fill_result for the end or a failure.
bool vt_next_code_of(byte_code* code, fill_result* stopped)
{
    if (!typed_ahead_read) {
        typed_ahead.family = term_family::linux_console;
        typed_ahead.utf8 = input.utf8;
        const keystroke k = next_keystroke(typed_ahead, fill_from_stash);
        if (k.result == next_result::key) {
            *code = {k.ch, k.scan};
            return true;
        }
        typed_ahead_read = true;
    }
    for (;;) {
        if (vt_next_code < vt_codes_held.count) {
            *code = vt_codes_held.codes[vt_next_code++];
            return true;
        }
        vt_event e{};
        if (const size_t took = vt_next_event(vt_bytes, vt_held_bytes, &e); took > 0) {
            vt_held_bytes -= took;
            std::memmove(vt_bytes, vt_bytes + took, vt_held_bytes);
            vt_key_state& state = vt_state();
            const vt_codes r = vt_key_codes(state, vt_map(), e);
            if (r.locks_changed)
                vt_show_locks(state.locks);
            vt_codes_held = r.codes;
            vt_next_code = 0;
            if (arrival_watcher != nullptr && e.down) {
                const keycode_event k{e.keycode, r.key.scan, r.key.enhanced};
                const arrival_kind kind = r.codes.count > 0 ? arrival_kind::key : arrival_kind::no_key;
                const byte_code first = r.codes.count > 0 ? r.codes.codes[0] : byte_code{};
                arrival_watcher({kind, first, false, nullptr, 0, 0, input.family, key_protocol::byte, {}, {}, true, k});
            }
            continue;
        }
        size_t got = 0;
        const fill_result f = fill_from_input(vt_bytes + vt_held_bytes, sizeof vt_bytes - vt_held_bytes, &got, false);
        if (f != fill_result::data) {
            *stopped = f;
            return false;
        }
        vt_held_bytes += got;
        if (!vt_still_raw()) { // the console's bytes from now on, these too
            terminal_keyboard_lost(vt_bytes, vt_held_bytes);
            vt_held_bytes = 0;
            *stopped = fill_result::quiet;
            return false;
        }
    }
}

// A reply to keyhex's queries, handed on; what it says of the terminal
// applies from the next key on, in the same read too.
void reply_taken(const reply_report& reply)
{
    terminal_reply(reply);
    input.ctrl_h_reported = input.ctrl_h_reported || terminal_reports_ctrl_h();
    if (input.family == term_family::xterm && terminal_sends_keypad_with_num_lock_off())
        input.family = term_family::mlterm;
    know_encoding();
}

// A keyboard call's result with the key it read, returned whole, so that the
// caller's record is filled where it is.
struct char_in_result {
    uint16_t rc;
    uint8_t ch;
    uint8_t scan;
};

// The terminal in its reading state, and its replies taken out of the keys
// once it was asked. 0 or an errno.
int enter_terminal()
{
    if (const int rc = terminal_enter(); rc != 0)
        return rc;
    input.on_reply = terminal_asked() ? reply_taken : nullptr;
    if (!encoding_entered) { // keypad transmit mode is set now; the rest comes with the replies
        know_encoding();
        encoding_entered = true;
    }
    return 0;
}

// A terminal's keys: its modes entered, its replies taken out, its signal
// keys acted on.
[[gnu::noinline]] char_in_result terminal_char_in()
{
    make_ready();
    if (input_is_tty) {
        if (const int rc = enter_terminal(); rc != 0)
            return {kbd_failed(rc), 0, 0};
    }
    for (;;) {
        keystroke k{};
        if (vt_taken()) {
            byte_code code{};
            fill_result stopped = fill_result::ended;
            const bool got = vt_next_code_of(&code, &stopped);
            if (!got && stopped == fill_result::quiet)
                continue; // the raw keyboard ended from outside: read as a terminal
            k = got                             ? keystroke{next_result::key, code.ch, code.scan}
                : stopped == fill_result::ended ? keystroke{next_result::ended, 0, 0}
                                                : keystroke{next_result::failed, 0, 0};
        } else {
            k = next_keystroke(input, fill_from_input);
        }
        switch (k.result) {
        case next_result::key:
            break;
        case next_result::ended:
            return {kbd_input_ended, 0, 0};
        case next_result::failed:
            return {kbd_failed(read_error), 0, 0};
        }
        // A signal key that came as a key report: the terminal did not act
        // on it, so keyhex does, as the terminal would have.
        const int sig = input_is_tty ? terminal_signal_of(k.ch) : 0;
        if (sig == 0)
            return {NO_ERROR, k.ch, k.scan};
        (void)raise(sig); // ends or stops the process; a signal ignored goes on to the next key
    }
}

// What KbdCharIn returns for a stream's result other than a key.
[[gnu::noinline]] uint16_t stream_stopped(next_result r)
{
    return r == next_result::ended ? kbd_input_ended : kbd_failed(read_error);
}

} // namespace

// Inlined into its caller at link time, whatever the inliner's limits: a
// pipe's or file's byte then goes from the stream to the caller in
// registers. (GCC warns that a function not declared inline might not be.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] uint16_t KbdCharIn(KBDKEYINFO* key, uint16_t wait, HKBD)
{
    if (key == nullptr || wait != IO_WAIT)
        return kbd_failed(EINVAL);
    if (!stream_ready) [[unlikely]] { // a person's typing: nothing to hurry
        const char_in_result r = terminal_char_in();
        *key = KBDKEYINFO{r.ch, r.scan, 0, 0, 0, 0};
        return r.rc;
    }
    // A pipe or file: the bytes one after another.
    const keystroke k = next_keystroke(input, fill_from_input);
    *key = KBDKEYINFO{k.ch, k.scan, 0, 0, 0, 0};
    return k.result == next_result::key ? NO_ERROR : stream_stopped(k.result);
}
#pragma GCC diagnostic pop

void kbd_ask(uint8_t asks) { key_modes_want(asks); }

namespace {

// --probe's reads: the terminal's bytes while answers are still to come,
// for at most probe_wait_ms; then the input counts as ended.
constexpr long probe_wait_ms = 1500;
struct timespec probe_started;

long probe_ms()
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - probe_started.tv_sec) * 1000 + (now.tv_nsec - probe_started.tv_nsec) / 1000000;
}

fill_result probe_fill(uint8_t* into, size_t room, size_t* got, bool rest_of_key)
{
    for (;;) {
        const long left = probe_wait_ms - probe_ms();
        if (!key_modes_awaiting() || left <= 0)
            return fill_result::ended;
        const int ready = wait_readable(static_cast<int>(left < sequence_gap_ms ? left : sequence_gap_ms));
        if (ready < 0)
            continue;
        if (ready == 0) {
            if (rest_of_key)
                return fill_result::quiet;
            continue;
        }
        const ssize_t n = read(input_fd, into, room);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return fill_result::data;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return fill_result::ended;
    }
}

} // namespace

size_t kbd_probe(char* out, size_t room)
{
    make_ready();
    if (input_is_tty && !vt_taken() && enter_terminal() == 0) {
        clock_gettime(CLOCK_MONOTONIC, &probe_started);
        while (next_keystroke(input, probe_fill).result == next_result::key) {
            // a key typed while the answers came: not what was asked for
        }
    }
    return terminal_probe_report(out, room);
}

bool kbd_answers_awaited() { return key_modes_awaiting(); }

size_t kbd_found(char* out, size_t room)
{
    make_ready();
    if (!input_is_tty || vt_taken()) {
        if (room > 0)
            out[0] = '\0';
        return 0;
    }
    return terminal_probe_report(out, room);
}

size_t kbd_take_ordinary_keys(const uint8_t** keys, uint8_t stop)
{
    return stream_ready ? take_ordinary_keys(input, keys, stop) : 0;
}

bool kbd_file_input_left()
{
    struct stat st = {};
    if (!input_ready || input_is_tty || fstat(input_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (input.end > input.start)
        return true;
    const off_t at = lseek(input_fd, 0, SEEK_CUR);
    return at >= 0 && at < st.st_size;
}

void kbd_watch_arrivals(kbd_arrival_fn fn) { arrival_watcher = fn; }

bool kbd_device_present() { return terminal_is_tty(); }

int kbd_device_enter() { return terminal_enter(); }
int kbd_device_signal_keys(bool* on) { return terminal_signal_keys(on); }
int kbd_device_set_signal_keys(bool on) { return terminal_set_signal_keys(on); }

// Keyboard calls on standard input under Windows: a console's key events,
// with their scan codes, turned into PC codes; a pipe or file read as the
// bytes a terminal would have sent, by the same decoder as on POSIX.
#include "../kbd.h"
#include "../kbd_arrival.h"
#include "../kbd_device.h"

#include <cerrno>
#include <cstdlib>

#include "../../pc_keys/console_keys.h"
#include "../../pc_keys/key_stream.h"
#include "console.h"

namespace {

key_stream input;
bool input_ready = false;
int read_error = 0; // the errno of the read that failed, for the keyboard call that hands it on

// The codes of the key event being handed out, repeat count times.
console_codes held{};
size_t held_next = 0;
unsigned held_repeats = 0;
uint16_t high_surrogate = 0; // the first half of a character above U+FFFF
bool alt_code_typed = false; // keypad digits went down since Alt last went up
kbd_arrival_fn arrival_watcher = nullptr;
console_event held_event{}; // the key event the held codes came from

void arrived(const arrival& a)
{
    arrival_watcher(
        {a.kind, a.code, true, a.bytes, a.length, a.total, input.family, a.protocol, a.reply, {}, false, {}});
}

void event_arrived(arrival_kind kind, byte_code code)
{
    if (arrival_watcher != nullptr)
        arrival_watcher(
            {kind, code, false, nullptr, 0, 0, input.family, key_protocol::byte, {}, held_event, false, {}});
}

fill_result fill_from_input(uint8_t* into, size_t room, size_t* got, bool)
{
    DWORD n = 0;
    const DWORD want = room > 0x10000 ? 0x10000 : static_cast<DWORD>(room);
    if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), into, want, &n, nullptr) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
            return fill_result::ended; // the writer closed the pipe
        read_error = errno_of_win32(error);
        return fill_result::failed;
    }
    if (n == 0)
        return fill_result::ended;
    *got = n;
    return fill_result::data;
}

void make_ready()
{
    if (input_ready)
        return;
    input_ready = true;
    if (!console_is_input()) {
        input.family = term_family_from_name(std::getenv("TERM"));
        input.utf8 = GetConsoleCP() == CP_UTF8;
        input.on_arrival = arrival_watcher != nullptr ? arrived : nullptr;
    }
}

uint8_t mods_of(DWORD state)
{
    uint8_t mods = 0;
    if ((state & SHIFT_PRESSED) != 0)
        mods |= console_shift;
    if ((state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0)
        mods |= console_alt;
    if ((state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0)
        mods |= console_ctrl;
    return mods;
}

console_key key_of(const KEY_EVENT_RECORD& e, uint32_t character)
{
    return {e.wVirtualScanCode, (e.dwControlKeyState & ENHANCED_KEY) != 0, mods_of(e.dwControlKeyState),
            (e.dwControlKeyState & NUMLOCK_ON) != 0, character};
}

// The key event's PC codes, held to be handed out (none for an event that
// gives no keystroke).
void hold(const KEY_EVENT_RECORD& e)
{
    uint32_t character = e.uChar.UnicodeChar;
    if (character >= 0xd800 && character <= 0xdbff) {
        high_surrogate = static_cast<uint16_t>(character);
        return;
    }
    if (character >= 0xdc00 && character <= 0xdfff) {
        if (high_surrogate == 0)
            return;
        character = 0x10000 + ((static_cast<uint32_t>(high_surrogate) - 0xd800) << 10) + (character - 0xdc00);
    }
    high_surrogate = 0;
    held = console_key_codes(key_of(e, character));
    held_next = 0;
    held_repeats = e.wRepeatCount > 0 ? e.wRepeatCount : 1;
    held_event = {e.wVirtualScanCode, e.wVirtualKeyCode, e.dwControlKeyState, character, e.bKeyDown != 0};
    if (held.count == 0)
        event_arrived(arrival_kind::no_key, {});
}

uint16_t console_char_in(KBDKEYINFO* key)
{
    for (;;) {
        if (held_next < held.count) {
            if (held_next == 0)
                event_arrived(arrival_kind::key, held.codes[0]);
            key->chChar = held.codes[held_next].ch;
            key->chScan = held.codes[held_next].scan;
            if (++held_next == held.count && --held_repeats > 0)
                held_next = 0;
            // Ctrl+C that the console handed on as a key in processed
            // mode (written into its input rather than typed): ended as
            // the console would have ended it.
            bool processed = false;
            if (key->chChar == 0x03 && console_processed(&processed) == 0 && processed)
                console_interrupt();
            return NO_ERROR;
        }
        if (const int rc = console_wait_for_input(); rc != 0)
            return kbd_failed(rc);
        INPUT_RECORD record{};
        DWORD n = 0;
        if (ReadConsoleInputW(console_input(), &record, 1, &n) == 0)
            return kbd_failed(errno_of_win32(GetLastError()));
        if (n != 1 || record.EventType != KEY_EVENT)
            continue;
        KEY_EVENT_RECORD& e = record.Event.KeyEvent;
        if (e.bKeyDown != 0 && console_key_is_alt_code_digit(key_of(e, e.uChar.UnicodeChar)))
            alt_code_typed = true;
        // Alt going up after a character code on the keypad: that
        // character, from no key of its own. Only then: wine's console
        // gives Alt's key-up the character of the last key that went
        // down, so Alt let go before a letter would bring the letter again.
        const bool alt_up = e.bKeyDown == 0 && e.wVirtualKeyCode == VK_MENU;
        const bool alt_code = alt_up && alt_code_typed && e.uChar.UnicodeChar != 0;
        if (alt_up)
            alt_code_typed = false;
        if (alt_code) {
            e.wVirtualScanCode = 0;
            e.dwControlKeyState &= ~static_cast<DWORD>(LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED | ENHANCED_KEY);
            e.bKeyDown = TRUE;
        }
        if (e.bKeyDown != 0)
            hold(e);
        if (alt_code)
            held_event.key_down = false; // as it came: Alt going up
    }
}

} // namespace

uint16_t KbdCharIn(KBDKEYINFO* key, uint16_t wait, HKBD)
{
    if (key == nullptr || wait != IO_WAIT)
        return kbd_failed(EINVAL);
    make_ready();
    *key = KBDKEYINFO{};
    if (console_is_input()) {
        if (const int rc = console_enter(); rc != 0)
            return kbd_failed(rc);
        return console_char_in(key);
    }
    const keystroke k = next_keystroke(input, fill_from_input);
    key->chChar = k.ch;
    key->chScan = k.scan;
    switch (k.result) {
    case next_result::key:
        return NO_ERROR;
    case next_result::ended:
        return kbd_input_ended;
    case next_result::failed:
        break;
    }
    return kbd_failed(read_error);
}

size_t kbd_take_ordinary_keys(const uint8_t** keys, uint8_t stop)
{
    return input_ready && !console_is_input() ? take_ordinary_keys(input, keys, stop) : 0;
}

bool kbd_file_input_left()
{
    const HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (!input_ready || console_is_input() || GetFileType(h) != FILE_TYPE_DISK)
        return false;
    if (input.end > input.start)
        return true;
    LARGE_INTEGER size{};
    LARGE_INTEGER at{};
    return GetFileSizeEx(h, &size) != 0 && SetFilePointerEx(h, LARGE_INTEGER{}, &at, FILE_CURRENT) != 0 &&
           at.QuadPart < size.QuadPart;
}

void kbd_watch_arrivals(kbd_arrival_fn fn) { arrival_watcher = fn; }

// Asked before the display watches arrivals: the stream is made ready at
// the first read, not here.
bool kbd_device_present() { return console_is_input(); }

int kbd_device_enter() { return console_enter(); }
int kbd_device_signal_keys(bool* on) { return console_processed(on); }
int kbd_device_set_signal_keys(bool on) { return console_set_processed(on); }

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
console_reading reading{}; // what one key event leaves for the next
kbd_arrival_fn arrival_watcher = nullptr;
console_event held_event{}; // the key event the held codes came from

void arrived(const arrival& a)
{
    const key_encoding e{input.family, false, 0, false, input.backspace_is_del, false, false};
    arrival_watcher(
        {a.kind, a.code, true, a.bytes, a.length, a.total, input.family, a.protocol, a.reply, a.event, false, {}, e});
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

static_assert(console_right_alt_pressed == RIGHT_ALT_PRESSED && console_left_alt_pressed == LEFT_ALT_PRESSED &&
                  console_right_ctrl_pressed == RIGHT_CTRL_PRESSED && console_left_ctrl_pressed == LEFT_CTRL_PRESSED &&
                  console_shift_pressed == SHIFT_PRESSED && console_numlock_on == NUMLOCK_ON &&
                  console_enhanced_key == ENHANCED_KEY && console_vk_menu == VK_MENU,
              "the key state's bits as the console API has them");

console_record record_of(const KEY_EVENT_RECORD& e)
{
    return {e.wVirtualKeyCode, e.wVirtualScanCode,  e.uChar.UnicodeChar,
            e.bKeyDown != 0,   e.dwControlKeyState, e.wRepeatCount};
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
        const record_keys k = console_record_keys(reading, record_of(record.Event.KeyEvent), false);
        if (!k.taken)
            continue; // a key going up, or half a character
        held = k.codes;
        held_next = 0;
        held_repeats = k.repeats;
        held_event = k.event;
        if (held.count == 0)
            event_arrived(arrival_kind::no_key, {});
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

void kbd_ask(uint8_t) {}

size_t kbd_probe(char* out, size_t room)
{
    constexpr char text[] = "terminal: a Windows console: keyhex reads its key events, with their scan codes, and "
                            "asks it nothing\n";
    constexpr char captured[] = "terminal: none; standard input is a pipe or file, read as the bytes a terminal "
                                "sends (TERM's family)\n";
    const char* said = console_is_input() ? text : captured;
    size_t n = 0;
    for (; said[n] != '\0' && n + 1 < room; ++n)
        out[n] = said[n];
    if (room > 0)
        out[n] = '\0';
    return n;
}

size_t kbd_take_ordinary_keys(const uint8_t** keys, uint8_t stop)
{
    return input_ready && !console_is_input() ? take_ordinary_keys(input, keys, stop) : 0;
}

bool kbd_answers_awaited() { return false; }

size_t kbd_found(char* out, size_t room)
{
    if (room > 0)
        out[0] = '\0';
    return 0;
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

// The keyboard a byte at a time, with the wait always made with the terminal's
// own handling of the signal keys in force.
#include "key_reader.h"

#include "../platform/kbd.h"

uint8_t pending_scan_code = 0;

namespace {

// The byte a keystroke read gives: its character, its scan code held back
// for an extended one.
int key_byte_of(uint16_t waited, uint16_t restored, const KBDKEYINFO& key)
{
    if (waited == kbd_input_ended)
        return key_input_ended;
    if (waited != NO_ERROR || restored != NO_ERROR)
        return -1;
    const uint8_t c = key.chChar;
    if (c == 0x00 || c == 0xe0)
        pending_scan_code = key.chScan; // a scan code of 0 holds nothing back
    return c;
}

// Borrow ASCII mode for the wait, so that Ctrl+C ends it, and give binary
// mode back afterwards, whatever the wait brought.
[[gnu::noinline]] int read_in_ascii_mode(KBDINFO& info)
{
    info.fsMask = KEYBOARD_ASCII_MODE;
    if (KbdSetStatus(&info, 0) != NO_ERROR)
        return -1;
    KBDKEYINFO key{};
    const uint16_t waited = KbdCharIn(&key, IO_WAIT, 0);
    info.fsMask = KEYBOARD_BINARY_MODE;
    const uint16_t restored = KbdSetStatus(&info, 0);
    return key_byte_of(waited, restored, key);
}

} // namespace

int read_key_byte()
{
    if (pending_scan_code != 0) {
        const int held = pending_scan_code;
        pending_scan_code = 0;
        return held;
    }

    KBDINFO info{};
    info.cb = sizeof info;
    if (KbdGetStatus(&info, 0) != NO_ERROR)
        return -1;
    if ((info.fsMask & KEYBOARD_BINARY_MODE) != 0)
        return read_in_ascii_mode(info);

    KBDKEYINFO key{};
    const uint16_t waited = KbdCharIn(&key, IO_WAIT, 0);
    return key_byte_of(waited, NO_ERROR, key);
}

// The keyboard a byte at a time: an ordinary keystroke as its character code,
// an extended one as its prefix (0x00 or 0xE0) and then its scan code.
#pragma once

#include <cstdint>

#include "../platform/kbd.h"

// Returned when the keyboard has no more keystrokes: standard input ended.
constexpr int key_input_ended = -2;

// The scan code of the last extended keystroke, not yet handed out; 0 when
// nothing is held back.
extern uint8_t pending_scan_code;

namespace key_reader_detail {

// What standard input was found to be at the first read.
enum class input_kind : uint8_t {
    unknown,
    device, // a keyboard: its mode is asked before every wait
    stream, // a pipe or a file: ASCII mode for good, nothing to ask or borrow
};
extern input_kind input;

// The next byte is a pipe's or a file's with no scan code held back: the
// byte that takes the short way.
inline bool next_is_plain() { return input == input_kind::stream && pending_scan_code == 0; }

// The byte a keystroke read gives: its character, its scan code held back
// for an extended one.
inline int key_byte_of(uint16_t waited, uint16_t restored, const KBDKEYINFO& key)
{
    if (waited == kbd_input_ended)
        return key_input_ended;
    if (waited != NO_ERROR || restored != NO_ERROR)
        return -1;
    const uint8_t c = key.chChar;
    if (c == 0x00 || c == 0xe0) [[unlikely]] {
        pending_scan_code = key.chScan; // a scan code of 0 holds nothing back
    }
    return c;
}

// A held scan code, a device's mode, the first read: everything but the
// next byte of a pipe or file.
int read_key_byte_general();

} // namespace key_reader_detail

// A pipe's or file's ordinary keystrokes already read, up to the first
// stop, as read_key_byte would give them one by one: *keys points at their
// character codes, valid until the next read. None while a scan code is
// held back, or before the first read.
inline size_t read_ordinary_keys(const uint8_t** keys, uint8_t stop)
{
    return key_reader_detail::next_is_plain() ? kbd_take_ordinary_keys(keys, stop) : 0;
}

// 0..255 for one byte of a keystroke, -1 when a keyboard call failed, or
// key_input_ended. A pipe's or file's bytes take the short way, in the
// caller: no mode to borrow, so only the wait.
inline int read_key_byte()
{
    using namespace key_reader_detail;
    if (next_is_plain()) [[likely]] {
        KBDKEYINFO key;
        const uint16_t waited = KbdCharIn(&key, IO_WAIT, 0);
        return key_byte_of(waited, NO_ERROR, key);
    }
    return read_key_byte_general();
}

// Terminal key decoder: the byte strings that terminals send for keys, turned
// into the character code and scan code a PC keyboard reports for the same key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc_codes.h"

// Which terminal's reading of an ambiguous byte string applies: what CSI 25~
// to CSI 34~ mean, st's editing keys outside keypad mode, and whether the
// keypad's SS3 forms come with Num Lock off or on.
enum class term_family : uint8_t {
    xterm,         // xterm and its look-alikes, tmux, screen: F13..F20; the keypad's digits
    linux_console, // Shift+F3..Shift+F10
    rxvt,          // Shift+F3..Shift+F10; the keypad with Num Lock off
    vt220,         // Shift+F3..Shift+F10, as a VT220 emulation on a PC keyboard
    st,            // Shift+F3..Shift+F10, CSI P is Delete, CSI 4 h Insert...; the keypad's arrows
    mlterm,        // as xterm, but the keypad with Num Lock off (mlterm, zutty)
    last = mlterm,
};
constexpr size_t term_family_count = static_cast<size_t>(term_family::last) + 1;

// The family that a TERM value names; a null or empty TERM is the xterm family.
term_family term_family_from_name(const char* term);

enum class decode_status : uint8_t {
    key,          // a whole key: length bytes, giving ch and scan
    need_more,    // a prefix of a sequence: wait for more bytes, or call again
                  // with more_may_follow false once none come
    not_sequence, // bytes[0] starts no sequence this decoder knows
    ignored,      // a whole report of length bytes with no PC key: a lone
                  // modifier key, a key release, F13 and up, media keys
};

// The encoding a key's bytes are in: what read it.
enum class key_protocol : uint8_t {
    byte,              // one byte, a key of its own
    utf8,              // a UTF-8 character
    esc_prefix,        // ESC before a key's byte: Alt
    legacy,            // a sequence as the terminal family reads it
    terminfo,          // a string of TERM's entry that the family reads otherwise
    kitty,             // a kitty keyboard protocol report, CSI ... u
    modify_other_keys, // xterm's modifyOtherKeys report, CSI 27 ; m ; k ~
    win32,             // a win32-input-mode record, CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _
    reply,             // a terminal's reply to a query
    last = reply,
};
constexpr size_t key_protocol_count = static_cast<size_t>(key_protocol::last) + 1;

struct decoded_key {
    decode_status status;
    uint8_t length; // bytes taken, for status key
    uint8_t ch;     // PC character code (0x00 or 0xE0 for an extended key)
    uint8_t scan;   // PC scan code
    key_protocol protocol = key_protocol::byte;
};

// The longest sequence that is waited for; anything longer is not a sequence.
constexpr size_t max_sequence_length = 32;

// The PC code of each byte as a key of its own: what decode_key gives for a
// byte that starts no sequence (every byte but ESC), looked up at once.
extern const std::array<byte_code, 256> single_byte_codes;

// Decodes the key at the start of bytes[0, n), n > 0. With more_may_follow
// false (input ended, or the terminal went quiet) a prefix is resolved
// instead of waited on: a lone ESC is the Esc key, ESC [ is Alt+[.
// A single byte always decodes as a key.
decoded_key decode_key(const uint8_t* bytes, size_t n, term_family family, bool more_may_follow);

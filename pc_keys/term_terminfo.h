// A terminal's key strings as its terminfo entry gives them: each key
// capability's PC key, and the decoding of a string by that table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "term_keys.h"

// The PC key a key capability names (kf1, kcuu1, kUP5, kcbt...), or none
// (ch and scan 0). kf13 and up follow the entry's convention: where kf13 is
// Shift+F1's string (xterm's CSI 1 ; 2 P), kf13..kf24 are Shift+F1..F12,
// kf25..kf36 Ctrl, kf37..kf48 Ctrl+Shift, kf49..kf60 Alt, kf61..kf63
// Alt+Shift; otherwise (a VT220's F13..F20, which PC-keyboard emulations
// send for Shift+F3..F10) kf13..kf20 are Shift+F3..F10.
byte_code terminfo_key_code(const char* capability, bool xterm_function_keys);

// The capabilities to read into a table: the function keys, the cursor and
// editing keys plain, shifted and modified, Shift+Tab, the keypad.
size_t terminfo_key_capability_count();
const char* terminfo_key_capability(size_t i);

struct terminfo_key {
    uint8_t bytes[max_sequence_length];
    uint8_t length;
    byte_code code;
    bool keypad; // ka1..kc3, kent: read only where the family reads nothing
    bool shared; // another capability has the string for another key: the family's reading stands
};

struct terminfo_keys {
    static constexpr size_t room = 256;
    terminfo_key keys[room];
    size_t count;
};

// Adds capability's string to t: two bytes or more, and not a string that
// another capability has too (both are left to the family's reading).
void terminfo_add(terminfo_keys& t, const char* capability, const uint8_t* bytes, size_t n, bool xterm_function_keys);

// Leaves in t only the strings that family reads otherwise (or not at all),
// which are all the table decides: a terminal of the family costs no look-up.
void terminfo_keep_differences(terminfo_keys& t, term_family family);

// Whether a string of t begins with a byte other than ESC: a control byte
// (Wyse's and TVI's ^A @ CR for F1, QNX's ^^ r) or the 8-bit CSI, 0x9B
// (xterm-8bit). Such a byte is then the start of a key, as ESC is.
bool terminfo_has_strings_led_otherwise(const terminfo_keys& t);

// The key at the start of bytes[0, n) by the table: key (length and code),
// need_more (a proper prefix of a string, and more_may_follow), or
// not_sequence. keypad_too: the keypad's strings count as well.
decoded_key terminfo_decode(const terminfo_keys& t, const uint8_t* bytes, size_t n, bool more_may_follow,
                            bool keypad_too);

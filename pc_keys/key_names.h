// The names a PC keyboard's keys are known by, for a keystroke's PC code:
// F1, Shift+F1, Ctrl+Left, Alt+A, Keypad Up (keypad 8 with Num Lock off).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc_codes.h"

// The name of the key and modifier that give code on a PC, written to
// out[0, room) with a NUL; an empty name for a code no key gives (a
// character of its own). The length written.
size_t pc_key_name(byte_code code, char* out, size_t room);

// A key by its legend, with the one modifier a PC reports held: a named key
// (pc_keys::named_key) or a typewriter key by its unshifted cap ('i', ' ').
// column: 0 alone, 1 Shift, 2 Ctrl, 3 Alt, as the code tables' columns.
struct pc_key {
    bool typewriter;
    uint8_t key;
    uint8_t column;
};
// Its name, "Ctrl+I", "Ctrl+Space", "Keypad Up", written as pc_key_name
// writes one.
size_t pc_key_label(pc_key k, char* out, size_t room);

// No name is longer: Shift+Keypad Center.
inline constexpr size_t longest_key_name = 19;

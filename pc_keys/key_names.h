// The names a PC keyboard's keys are known by, for a keystroke's PC code:
// F1, Shift+F1, Ctrl+Left, Alt+A, Keypad Up (keypad 8 with Num Lock off).
#pragma once

#include <cstddef>

#include "pc_codes.h"

// The name of the key and modifier that give code on a PC, written to
// out[0, room) with a NUL; an empty name for a code no key gives (a
// character of its own). The length written.
size_t pc_key_name(byte_code code, char* out, size_t room);

// No name is longer: Shift+Keypad Center.
inline constexpr size_t longest_key_name = 19;

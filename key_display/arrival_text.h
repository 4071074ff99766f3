// The text shown beside a keystroke under --verbose: the PC key's name, and
// what arrived for it, as bytes or as a console's key event.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../platform/kbd_arrival.h"

// Column where the text starts, after "Key: 0x%04x (%c)" and a space or more.
constexpr size_t arrival_column = 18;

// The ASCII name of a control byte (00..1F): "ESC", "CR".
const char* control_name(uint8_t b);

// What a arrived as, written to out[0, room) with a NUL: the key's name
// padded to a column, how it came, and its bytes readable and in hex
// ("F1              xterm sequence: ESC O P = 1b 4f 50"); an arrival with
// no key is named by what it was ("(no PC key)", "(reply)"). The length
// written.
size_t arrival_text(const kbd_arrival& a, char* out, size_t room);

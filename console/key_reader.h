// The keyboard a byte at a time: an ordinary keystroke as its character code,
// an extended one as its prefix (0x00 or 0xE0) and then its scan code.
#pragma once

#include <cstdint>

// Returned when the keyboard has no more keystrokes: standard input ended.
constexpr int key_input_ended = -2;

// 0..255 for one byte of a keystroke, -1 when a keyboard call failed, or
// key_input_ended.
int read_key_byte();

// The scan code of the last extended keystroke, not yet handed out; 0 when
// nothing is held back.
extern uint8_t pending_scan_code;

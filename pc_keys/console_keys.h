// Console key events, as a console reports a key (the physical key's scan
// code, the character the layout made of it, the modifiers held), turned into
// the PC keyboard's codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "term_keys.h"

// Modifiers held, as bits.
constexpr uint8_t console_shift = 1;
constexpr uint8_t console_alt = 2;
constexpr uint8_t console_ctrl = 4;

struct console_key {
    uint16_t scan;      // the key's scan code, PC set 1 (its make code); 0 for none
    bool enhanced;      // reached through the 0xE0 prefix: a gray key
    uint8_t mods;       // console_shift | console_alt | console_ctrl
    bool num_lock;      // Num Lock is on
    uint32_t character; // the character the key types (a code point), or 0
};

// What one key press gives: no keystroke at all (a modifier or lock key on
// its own, a dead key), one, or, for a character that code page 437 lacks,
// one per byte of its UTF-8, as a byte stream gives it.
struct console_codes {
    uint8_t count;
    byte_code codes[4];
};

// The codes of a key pressed. A character typed as Alt and its code on the
// keypad comes when Alt goes up: as a key with no scan code.
console_codes console_key_codes(const console_key& key);

// Whether a key pressed is one digit of a character's code typed on the
// keypad with Alt held: no keystroke of its own.
bool console_key_is_alt_code_digit(const console_key& key);

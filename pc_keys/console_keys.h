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

// A console's key event record as the console gives it: the fields of
// KEY_EVENT_RECORD, which win32-input-mode sends as they are.
struct console_record {
    uint16_t virtual_key; // wVirtualKeyCode
    uint16_t scan;        // wVirtualScanCode, PC set 1
    uint16_t unit;        // uChar.UnicodeChar: a UTF-16 code unit, or 0
    bool key_down;        // bKeyDown
    uint32_t state;       // dwControlKeyState
    uint16_t repeat;      // wRepeatCount
};

// dwControlKeyState's bits.
constexpr uint32_t console_right_alt_pressed = 0x0001;
constexpr uint32_t console_left_alt_pressed = 0x0002;
constexpr uint32_t console_right_ctrl_pressed = 0x0004;
constexpr uint32_t console_left_ctrl_pressed = 0x0008;
constexpr uint32_t console_shift_pressed = 0x0010;
constexpr uint32_t console_numlock_on = 0x0020;
constexpr uint32_t console_enhanced_key = 0x0100;
constexpr uint16_t console_vk_menu = 0x12; // VK_MENU, either Alt key

// A key event as it was taken: the character whole (a surrogate pair
// joined), and a character typed by its code on the keypad as Alt going up
// with no scan code.
struct console_event {
    uint16_t scan;        // wVirtualScanCode
    uint16_t virtual_key; // wVirtualKeyCode
    uint32_t state;       // dwControlKeyState
    uint32_t character;   // the code point typed, or 0
    bool key_down;
};

// What one record leaves for the next: the first half of a character above
// U+FFFF, and keypad digits typed since Alt last went up.
struct console_reading {
    uint16_t high_surrogate;
    bool alt_code_typed;
};

// A record's keystrokes, the codes given repeats times over; taken says
// that it is a key going down (or a character's code ending), which a
// watcher is shown; a key going up, or half a character, is not.
struct record_keys {
    bool taken;
    console_codes codes;
    uint16_t repeats;
    console_event event;
};

// The keystrokes of one record, read in turn with those before it. With
// num_lock_from_character, Num Lock is read from the keypad's character
// where the record's state lacks the flag (xterm.js never sets it): a
// keypad key that types a digit is one.
record_keys console_record_keys(console_reading& reading, const console_record& record, bool num_lock_from_character);

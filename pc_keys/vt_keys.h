// The Linux console's raw keyboard (K_MEDIUMRAW: Linux keycodes, a byte per
// key going down or up) turned into PC keystrokes, by the console's keymap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console_keys.h"

// One key going down (again, when it repeats) or up.
struct vt_event {
    uint16_t keycode;
    bool down;
};

// The next event in bytes[0, n): the bytes it took, or 0 when they are the
// start of one whose rest is still to come. A keycode below 128 is one byte,
// bit 7 set for up; a higher one three: 0x00 or 0x80, then its two 7-bit
// halves, high first.
size_t vt_next_event(const uint8_t* bytes, size_t n, vt_event* event);

// The keymap's entries that give characters (KDGKBENT values), by table and
// keycode: the table is the shift state, Shift 1, AltGr 2, Ctrl 4.
constexpr size_t vt_tables = 8;
constexpr size_t vt_keycodes = 128;
struct vt_keymap {
    uint16_t entry[vt_tables][vt_keycodes];
    // The dead keys' compositions (KDGKBDIACRUC): accent and base give result.
    struct diacritic {
        uint32_t accent, base, result;
    };
    const diacritic* diacritics;
    size_t diacritic_count;
};

// Lock keys in force, as the console's KDGKBLED flags have them.
constexpr uint8_t vt_scroll_lock = 0x01;
constexpr uint8_t vt_num_lock = 0x02;
constexpr uint8_t vt_caps_lock = 0x04;

// What the keyboard is in: keys held, locks, an Alt code or an accent under
// way. Zero is nothing held and no lock.
struct vt_key_state {
    uint8_t held[32]; // a bit per keycode
    uint8_t locks;
    uint8_t modifier_locks; // the keymap's lock keys in force: a bit per modifier (KG_SHIFT 0, KG_ALTGR 1, KG_CTRL 2,
                            // KG_ALT 3)
    bool alt_code_typed;
    uint8_t alt_code;
    uint32_t accent; // a dead key's accent waiting for its letter, or 0
};

// The PC keystrokes of one event, and whether a lock key changed the locks.
struct vt_codes {
    console_codes codes;
    bool locks_changed;
    console_key key; // the key as the PC table reads it: scan code, E0, modifiers, character
};
vt_codes vt_key_codes(vt_key_state& s, const vt_keymap& map, vt_event e);

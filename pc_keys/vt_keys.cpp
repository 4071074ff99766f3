// Linux keycodes to PC keystrokes: each keycode's set-1 scan code, the
// modifiers and locks kept from the keys going down and up, the character
// from the console's keymap; the PC table then as for a Windows console.
#include "vt_keys.h"

#include <array>
#include <iterator>

#include "cp437.h"

namespace {

// Linux keycodes (input-event-codes.h) 1..88 are the set-1 scan codes of
// the same keys; the keys behind set 1's E0 prefix have numbers of their own.
struct extended_code {
    uint16_t keycode;
    uint8_t scan; // after E0
};
// clang-format off
constexpr extended_code extended_codes[] = {
    // keycode  scan after E0
    {96,  0x1c},      // KEY_KPENTER
    {97,  0x1d},      // KEY_RIGHTCTRL
    {98,  0x35},      // KEY_KPSLASH
    {99,  0x37},      // KEY_SYSRQ, Print Screen
    {100, 0x38},      // KEY_RIGHTALT
    {102, 0x47},      // KEY_HOME
    {103, 0x48},      // KEY_UP
    {104, 0x49},      // KEY_PAGEUP
    {105, 0x4b},      // KEY_LEFT
    {106, 0x4d},      // KEY_RIGHT
    {107, 0x4f},      // KEY_END
    {108, 0x50},      // KEY_DOWN
    {109, 0x51},      // KEY_PAGEDOWN
    {110, 0x52},      // KEY_INSERT
    {111, 0x53},      // KEY_DELETE
    {125, 0x5b},      // KEY_LEFTMETA
    {126, 0x5c},      // KEY_RIGHTMETA
    {127, 0x5d},      // KEY_COMPOSE, Menu
};
// clang-format on

constexpr bool extended_codes_in_order()
{
    for (size_t i = 1; i < std::size(extended_codes); ++i)
        if (extended_codes[i - 1].keycode >= extended_codes[i].keycode)
            return false;
    return extended_codes[0].keycode > 88; // above the keycodes that are their own scan code
}
static_assert(extended_codes_in_order(), "extended_codes: keycodes above 88, in order");

constexpr uint16_t key_left_ctrl = 29;
constexpr uint16_t key_left_shift = 42;
constexpr uint16_t key_right_shift = 54;
constexpr uint16_t key_left_alt = 56;
constexpr uint16_t key_caps_lock = 58;
constexpr uint16_t key_num_lock = 69;
constexpr uint16_t key_scroll_lock = 70;
constexpr uint16_t key_right_ctrl = 97;
constexpr uint16_t key_print_screen = 99;
constexpr uint16_t key_right_alt = 100;
constexpr uint16_t key_pause = 119;
constexpr uint16_t last_scan_keycode = 88;

// Keymap entries (linux/keyboard.h): the type in the high byte, below
// NR_TYPES; anything else is a Unicode character, XOR 0xF000.
constexpr uint8_t kt_latin = 0;
constexpr uint8_t kt_dead = 4;
constexpr uint8_t kt_lock = 10; // Shift_Lock, AltGr_Lock, Ctrl_Lock, Alt_Lock: the value is the modifier's bit
constexpr uint8_t kg_shift = 0;
constexpr uint8_t kg_altgr = 1;
constexpr uint8_t kg_ctrl = 2;
constexpr uint8_t kg_alt = 3;
constexpr uint8_t kt_meta = 8;
constexpr uint8_t kt_letter = 11;
constexpr uint8_t nr_types = 15;
// The dead keys' accents, by their value (the kernel's ret_diacr).
constexpr uint32_t dead_accents[] = {'`', '\'', '^', '~', '"', ','};

bool is_held(const vt_key_state& s, uint16_t k) { return k < 256 && (s.held[k / 8] & (1U << (k % 8))) != 0; }

void set_held(vt_key_state& s, uint16_t k, bool down)
{
    if (k >= 256)
        return;
    const auto bit = static_cast<uint8_t>(1U << (k % 8));
    s.held[k / 8] = static_cast<uint8_t>(down ? s.held[k / 8] | bit : s.held[k / 8] & ~bit);
}

struct set1_code {
    uint16_t scan; // 0: none
    bool enhanced;
};

set1_code set1_of(uint16_t keycode)
{
    if (keycode >= 1 && keycode <= last_scan_keycode)
        return {keycode, false};
    for (const extended_code& e : extended_codes)
        if (e.keycode == keycode)
            return {e.scan, true};
    return {0, false};
}

uint8_t type_of(uint16_t entry) { return static_cast<uint8_t>(entry >> 8); }

// The character an entry types, or 0.
uint32_t character_of(uint16_t entry)
{
    const uint8_t type = type_of(entry);
    if (type >= nr_types)
        return entry ^ 0xf000U;
    if (type == kt_latin || type == kt_letter || type == kt_meta)
        return entry & 0xffU;
    return 0;
}

uint16_t entry_at(const vt_keymap& map, unsigned table, uint16_t keycode)
{
    return keycode < vt_keycodes && table < vt_tables ? map.entry[table][keycode] : 0;
}

// The keypad's digits, by scan code, for a character typed by its code.
uint8_t keypad_digit(uint16_t scan)
{
    // scan  47 48 49 4a 4b 4c 4d 4e 4f 50 51 52
    constexpr uint8_t digits[] = {7, 8, 9, 0xff, 4, 5, 6, 0xff, 1, 2, 3, 0};
    return scan >= 0x47 && scan <= 0x52 ? digits[scan - 0x47] : 0xff;
}

uint32_t composed(const vt_keymap& map, uint32_t accent, uint32_t base)
{
    for (size_t i = 0; i < map.diacritic_count; ++i)
        if (map.diacritics[i].accent == accent && map.diacritics[i].base == base)
            return map.diacritics[i].result;
    return 0;
}

console_codes append(console_codes a, const console_codes& b)
{
    for (uint8_t i = 0; i < b.count && a.count < std::size(a.codes); ++i)
        a.codes[a.count++] = b.codes[i];
    return a;
}

} // namespace

size_t vt_next_event(const uint8_t* bytes, size_t n, vt_event* event)
{
    if (n == 0)
        return 0;
    const bool down = (bytes[0] & 0x80) == 0;
    if ((bytes[0] & 0x7f) != 0) {
        *event = {static_cast<uint16_t>(bytes[0] & 0x7f), down};
        return 1;
    }
    if (n < 3)
        return 0;
    *event = {static_cast<uint16_t>((bytes[1] & 0x7f) << 7 | (bytes[2] & 0x7f)), down};
    return 3;
}

namespace {

// The modifier keys held at an event.
struct held_mods {
    bool shift, ctrl, left_alt, right_alt;
};

held_mods mods_held(const vt_key_state& s)
{
    return {is_held(s, key_left_shift) || is_held(s, key_right_shift),
            is_held(s, key_left_ctrl) || is_held(s, key_right_ctrl), is_held(s, key_left_alt),
            is_held(s, key_right_alt)};
}

// The modifiers as held, turned by the keymap's lock keys in force (Shift
// and Ctrl toggled, Alt added), as the console reads them.
held_mods with_locks(held_mods m, uint8_t modifier_locks)
{
    m.shift = m.shift != ((modifier_locks & (1U << kg_shift)) != 0);
    m.ctrl = m.ctrl != ((modifier_locks & (1U << kg_ctrl)) != 0);
    m.left_alt = m.left_alt || (modifier_locks & (1U << kg_alt)) != 0;
    return m;
}

// The keymap table of Shift and Ctrl (Shift 1, Ctrl 4; AltGr 2 is added
// apart).
unsigned shift_ctrl_table(const held_mods& m) { return (m.shift ? 1U : 0U) | (m.ctrl ? 4U : 0U); }

bool altgr_locked(const vt_key_state& s) { return (s.modifier_locks & (1U << kg_altgr)) != 0; }

// A key let go: nothing, but for Alt let go after a character's code on the
// keypad, which gives that character from no key of its own, as a PC types it.
vt_codes key_up(vt_key_state& s, vt_event e, const held_mods& m, vt_codes out)
{
    const bool alt_up = e.keycode == key_left_alt || e.keycode == key_right_alt;
    if (!alt_up || m.left_alt || m.right_alt)
        return out;
    if (s.alt_code_typed) {
        s.alt_code_typed = false;
        out.key = {0, false, 0, out.key.num_lock, cp437_codepoint(s.alt_code)};
        out.codes = console_key_codes(out.key);
    } else {
        s.alt_code = 0;
    }
    return out;
}

// The keymap's entry for the key as held: Right Alt is AltGr where the
// keymap gives the key a character with it, Alt otherwise; Caps Lock turns
// a letter's Shift. Its character, from the plain or Shift table where the
// Ctrl table has none for the key.
struct mapped {
    uint16_t entry;
    uint32_t character;
    bool altgr;
};

mapped map_key(const vt_key_state& s, const vt_keymap& map, uint16_t keycode, const held_mods& m)
{
    const unsigned plain_table = shift_ctrl_table(m);
    // loadkeys fills a map's AltGr table with the plain entries where the
    // map gives none (the US and UK maps): there Right Alt is Alt.
    const uint16_t altgr_entry = entry_at(map, plain_table | 2U, keycode);
    const bool altgr =
        m.right_alt && character_of(altgr_entry) != 0 && altgr_entry != entry_at(map, plain_table, keycode);
    // AltGr_Lock (the Russian map's switch to its Cyrillic table) chooses
    // the AltGr table as AltGr held does, or the plain one again with it.
    const unsigned table = plain_table | (altgr != altgr_locked(s) ? 2U : 0U);
    uint16_t entry = entry_at(map, table, keycode);
    if (type_of(entry) == kt_letter && (s.locks & vt_caps_lock) != 0)
        entry = entry_at(map, table ^ 1U, keycode);
    uint32_t character = character_of(entry);
    if (m.ctrl && !altgr && character == 0)
        character = character_of(entry_at(map, plain_table & 1U, keycode));
    return {entry, character, altgr};
}

// A dead key waits for the next character, which it accents; pressed twice
// it gives its accent.
vt_codes dead_key(vt_key_state& s, uint16_t entry, vt_codes out)
{
    const uint8_t value = static_cast<uint8_t>(entry & 0xffU);
    const uint32_t accent = value < std::size(dead_accents) ? dead_accents[value] : 0;
    if (s.accent != 0 && s.accent == accent) {
        s.accent = 0;
        out.codes = console_key_codes({0, false, 0, out.key.num_lock, accent});
        return out;
    }
    s.accent = accent;
    return out;
}

// The character after a dead key: accented, or, where the accent does not
// go with it, the accent itself and then the character.
vt_codes accented(vt_key_state& s, const vt_keymap& map, vt_codes out)
{
    const uint32_t accent = s.accent;
    s.accent = 0;
    // Space after a dead key gives the accent alone, one key.
    if (out.key.character == ' ') {
        out.codes = console_key_codes({0, false, 0, out.key.num_lock, accent});
        return out;
    }
    if (const uint32_t c = composed(map, accent, out.key.character); c != 0) {
        out.key.character = c;
        out.codes = console_key_codes({0, false, out.key.mods, out.key.num_lock, c});
        return out;
    }
    out.codes = console_key_codes({0, false, 0, out.key.num_lock, accent});
    out.codes = append(out.codes, console_key_codes(out.key));
    return out;
}

} // namespace

vt_codes vt_key_codes(vt_key_state& s, const vt_keymap& map, vt_event e)
{
    const bool repeat = e.down && is_held(s, e.keycode);
    set_held(s, e.keycode, e.down);
    const set1_code code = set1_of(e.keycode);
    const held_mods m = mods_held(s);
    vt_codes out{};
    out.key = {code.scan, code.enhanced, 0, (s.locks & vt_num_lock) != 0, 0};
    if (!e.down)
        return key_up(s, e, m, out);
    // The lock keys turn their lock, once however long they are held.
    const uint8_t lock = e.keycode == key_caps_lock     ? vt_caps_lock
                         : e.keycode == key_num_lock    ? vt_num_lock
                         : e.keycode == key_scroll_lock ? vt_scroll_lock
                                                        : 0;
    if (lock != 0) {
        if (!repeat) {
            s.locks ^= lock;
            out.locks_changed = true;
        }
        return out;
    }
    // Pause and Print Screen put nothing in a PC's keyboard buffer.
    if (e.keycode == key_pause || e.keycode == key_print_screen || code.scan == 0)
        return out;

    // The keymap's own lock keys turn their modifier for the keys after
    // them, once however long they are held, as the console does.
    const held_mods m_locked = with_locks(m, s.modifier_locks);
    const unsigned lock_table = shift_ctrl_table(m_locked) | (altgr_locked(s) ? 2U : 0U);
    if (const uint16_t entry = entry_at(map, lock_table, e.keycode); type_of(entry) == kt_lock) {
        if (!repeat && (entry & 0xffU) < 8)
            s.modifier_locks ^= static_cast<uint8_t>(1U << (entry & 0xffU));
        return out;
    }
    const mapped k = map_key(s, map, e.keycode, m_locked);
    out.key.mods =
        static_cast<uint8_t>((m_locked.shift ? console_shift : 0) | (m_locked.ctrl || k.altgr ? console_ctrl : 0) |
                             (m_locked.left_alt || m_locked.right_alt ? console_alt : 0));
    out.key.character = k.character;
    if (console_key_is_alt_code_digit(out.key)) {
        const uint8_t d = keypad_digit(code.scan);
        if (d != 0xff && !repeat) {
            s.alt_code = static_cast<uint8_t>(s.alt_code * 10U + d);
            s.alt_code_typed = true;
        }
        return out;
    }
    if (type_of(k.entry) == kt_dead && (out.key.mods & (console_alt | console_ctrl)) != console_alt)
        return dead_key(s, k.entry, out);
    if (s.accent != 0 && k.character != 0 && (out.key.mods & console_alt) == 0)
        return accented(s, map, out);
    out.codes = console_key_codes(out.key);
    return out;
}

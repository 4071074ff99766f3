// Console key events to PC codes: the physical key picks the row of the PC
// table, the modifiers its column; a character typed is taken as the layout
// made it, with its key's scan code.
#include "console_keys.h"

#include <array>

#include "cp437.h"
#include "pc_codes.h"

namespace {

using namespace pc_keys;

// What a scan code names: a key of the PC table, a typewriter key, a
// keypad key that Num Lock turns between two keys, or no keystroke.
enum class scan_kind : uint8_t { none, named, main, keypad };
struct scan_row {
    scan_kind kind;
    uint8_t key;       // main: into main_keys; named: into named_keys;
                       // keypad: its named key with Num Lock on
    named_key nav_key; // keypad: its named key with Num Lock off
};

constexpr scan_row no_key{scan_kind::none, 0, k_esc};
constexpr scan_row as_named(named_key k) { return {scan_kind::named, k, k}; }
constexpr scan_row as_keypad(named_key digit, named_key nav) { return {scan_kind::keypad, digit, nav}; }

static_assert(console_shift == mod_shift && console_alt == mod_alt && console_ctrl == mod_ctrl,
              "console modifiers are the PC table's columns");

// PC scan code set 1, keys without the 0xE0 prefix (typewriter keys are
// found from the PC table). Ctrl 1D, Shift 2A/36, Alt 38, Caps Lock 3A,
// Num Lock 45 and Scroll Lock 46 make no keystroke.
constexpr std::array<scan_row, 0x80> build_plain_scans()
{
    std::array<scan_row, 0x80> rows{};
    for (size_t i = 0; i < std::size(main_keys); ++i)
        rows[main_keys[i].codes.normal.scan] = {scan_kind::main, static_cast<uint8_t>(i), k_esc};
    rows[0x01] = as_named(k_esc);
    rows[0x0e] = as_named(k_backspace);
    rows[0x0f] = as_named(k_tab);
    rows[0x1c] = as_named(k_enter);
    for (uint8_t f = 0; f < 10; ++f) // F1..F10: 3B..44
        rows[0x3b + f] = as_named(static_cast<named_key>(k_f1 + f));
    rows[0x57] = as_named(k_f11);
    rows[0x58] = as_named(k_f12);
    rows[0x37] = as_named(k_kp_star);
    rows[0x4a] = as_named(k_kp_minus);
    rows[0x4e] = as_named(k_kp_plus);
    // scan  Num Lock on   Num Lock off
    rows[0x47] = as_keypad(k_kp_7, k_kp_home);
    rows[0x48] = as_keypad(k_kp_8, k_kp_up);
    rows[0x49] = as_keypad(k_kp_9, k_kp_pgup);
    rows[0x4b] = as_keypad(k_kp_4, k_kp_left);
    rows[0x4c] = as_keypad(k_kp_5, k_kp_center);
    rows[0x4d] = as_keypad(k_kp_6, k_kp_right);
    rows[0x4f] = as_keypad(k_kp_1, k_kp_end);
    rows[0x50] = as_keypad(k_kp_2, k_kp_down);
    rows[0x51] = as_keypad(k_kp_3, k_kp_pgdn);
    rows[0x52] = as_keypad(k_kp_0, k_kp_ins);
    rows[0x53] = as_keypad(k_kp_dot, k_kp_del);
    return rows;
}
constexpr std::array<scan_row, 0x80> plain_scans = build_plain_scans();
constexpr uint16_t keypad_dot_scan = 0x53;

static_assert(plain_scans[0x1e].kind == scan_kind::main && main_keys[plain_scans[0x1e].key].key == 'a');
static_assert(plain_scans[0x39].kind == scan_kind::main && main_keys[plain_scans[0x39].key].key == ' ');
static_assert(plain_scans[0x1d].kind == scan_kind::none, "Ctrl is no keystroke");
static_assert(plain_scans[0x2a].kind == scan_kind::none && plain_scans[0x36].kind == scan_kind::none);

// Keys behind the 0xE0 prefix: the gray keys. Right Ctrl E0 1D, right Alt
// E0 38 and the Windows and menu keys E0 5B..5D make no keystroke.
struct enhanced_row {
    uint8_t scan;
    named_key key;
};
// clang-format off
constexpr enhanced_row enhanced_scans[] = {
    // scan  key
    {0x1c, k_kp_enter}, {0x35, k_kp_slash},
    {0x47, k_home}, {0x48, k_up},    {0x49, k_pgup},  {0x4b, k_left},
    {0x4d, k_right}, {0x4f, k_end},  {0x50, k_down},  {0x51, k_pgdn},
    {0x52, k_ins},  {0x53, k_del},
};
// clang-format on

scan_row row_of(const console_key& key)
{
    if (key.enhanced) {
        for (const enhanced_row& e : enhanced_scans)
            if (e.scan == key.scan)
                return as_named(e.key);
        return no_key;
    }
    return key.scan < plain_scans.size() ? plain_scans[key.scan] : no_key;
}

console_codes one(pc_code c) { return {1, {c, {}, {}, {}}}; }

// A character as typed: ASCII with its key's scan code (or, from no key,
// as that byte would be in a byte stream), the upper half of code page 437
// with scan code 0, anything else as its UTF-8 bytes.
console_codes character_codes(uint32_t cp, uint8_t scan)
{
    if (cp < 0x80)
        return scan != 0 ? one({static_cast<uint8_t>(cp), scan}) : one(single_byte_codes[cp]);
    if (const int b = cp437_from_codepoint(cp); b >= 0)
        return one({static_cast<uint8_t>(b), 0});
    // The two characters of code page 437's lower half that a keyboard
    // types: a PC gives them as the bytes its screen draws them for.
    if (cp == 0x00b6 || cp == 0x00a7) // pilcrow, section sign
        return one({static_cast<uint8_t>(cp == 0x00b6 ? 0x14 : 0x15), 0});
    console_codes out{};
    uint8_t utf8[4];
    const size_t n = utf8_encode(cp, utf8);
    for (size_t i = 0; i < n; ++i)
        out.codes[out.count++] = single_byte_codes[utf8[i]];
    return out;
}

} // namespace

console_codes console_key_codes(const console_key& key)
{
    const scan_row row = row_of(key);
    const bool alt = (key.mods & console_alt) != 0;
    const bool ctrl = (key.mods & console_ctrl) != 0;
    // Ctrl and Alt together with a character is AltGr (which a console
    // reports as right Alt and left Ctrl): the layout's character.
    const bool altgr = alt && ctrl && key.character >= 0x20;
    switch (row.kind) {
    case scan_kind::named:
        return one(pick(named_keys[row.key].codes, key.mods));
    case scan_kind::keypad: {
        // Alt with the keypad's digits types a character by its code: no
        // keystroke until Alt goes up, which brings the character.
        if (console_key_is_alt_code_digit(key))
            return {};
        // Num Lock gives the digits, Shift turns it back for the key held.
        const bool digits = key.num_lock != ((key.mods & console_shift) != 0);
        if (digits && !ctrl && !alt)
            return one(named_keys[row.key].codes.normal);
        return one(pick(named_keys[row.nav_key].codes, static_cast<uint8_t>(key.mods & ~console_shift)));
    }
    case scan_kind::main:
        if ((alt || ctrl) && !altgr)
            return one(pick(main_keys[row.key].codes, key.mods));
        break;
    case scan_kind::none:
        break;
    }
    if (key.character == 0)
        return {}; // a modifier or lock key, a dead key
    return character_codes(key.character, row.kind == scan_kind::main ? static_cast<uint8_t>(key.scan) : 0);
}

bool console_key_is_alt_code_digit(const console_key& key)
{
    return !key.enhanced && key.scan < plain_scans.size() && plain_scans[key.scan].kind == scan_kind::keypad &&
           key.scan != keypad_dot_scan && (key.mods & (console_alt | console_ctrl)) == console_alt;
}

namespace {

uint8_t mods_of(uint32_t state)
{
    uint8_t mods = 0;
    if ((state & console_shift_pressed) != 0)
        mods |= console_shift;
    if ((state & (console_left_alt_pressed | console_right_alt_pressed)) != 0)
        mods |= console_alt;
    if ((state & (console_left_ctrl_pressed | console_right_ctrl_pressed)) != 0)
        mods |= console_ctrl;
    return mods;
}

console_key key_of(const console_record& r, uint32_t character)
{
    return {r.scan, (r.state & console_enhanced_key) != 0, mods_of(r.state), (r.state & console_numlock_on) != 0,
            character};
}

// A keypad key that types a digit (or the decimal point, '.' or ','
// by the layout) is one of Num Lock's digits, whatever Shift does.
bool types_keypad_digit(const console_record& r)
{
    if ((r.state & console_enhanced_key) != 0 || r.scan >= plain_scans.size() ||
        plain_scans[r.scan].kind != scan_kind::keypad)
        return false;
    return r.scan == keypad_dot_scan ? r.unit == '.' || r.unit == ',' : r.unit >= '0' && r.unit <= '9';
}

} // namespace

record_keys console_record_keys(console_reading& reading, const console_record& record, bool num_lock_from_character)
{
    console_record r = record;
    if (r.key_down && console_key_is_alt_code_digit(key_of(r, r.unit)))
        reading.alt_code_typed = true;
    // Alt going up after a character's code on the keypad: that character,
    // from no key of its own. Only then: wine's console gives Alt's key-up
    // the character of the last key that went down, so Alt let go after a
    // letter would bring the letter again.
    const bool alt_up = !r.key_down && r.virtual_key == console_vk_menu;
    const bool alt_code = alt_up && reading.alt_code_typed && r.unit != 0;
    if (alt_up)
        reading.alt_code_typed = false;
    if (alt_code) {
        r.scan = 0;
        r.state &= ~(console_left_alt_pressed | console_right_alt_pressed | console_enhanced_key);
    } else if (!r.key_down) {
        return {};
    }
    uint32_t character = r.unit;
    if (character >= 0xd800 && character <= 0xdbff) {
        reading.high_surrogate = r.unit;
        return {};
    }
    if (character >= 0xdc00 && character <= 0xdfff) {
        if (reading.high_surrogate == 0)
            return {};
        character = 0x10000 + ((static_cast<uint32_t>(reading.high_surrogate) - 0xd800) << 10) + (character - 0xdc00);
    }
    reading.high_surrogate = 0;
    console_key key = key_of(r, character);
    if (num_lock_from_character && (r.state & console_numlock_on) == 0)
        key.num_lock = types_keypad_digit(r) != ((key.mods & console_shift) != 0);
    return {true,
            console_key_codes(key),
            r.repeat > 0 ? r.repeat : uint16_t{1},
            {r.scan, r.virtual_key, r.state, character, !alt_code}};
}

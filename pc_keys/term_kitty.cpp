// The kitty keyboard protocol's key reports (CSI ... u, also fixterms and
// xterm's CSI u form), turned into PC keyboard codes.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "term_parse.h"

namespace term_detail {

namespace {

// The kitty keyboard protocol's keypad keys, by their code (57399..57427):
// the key with Num Lock on, and with it off.
struct kitty_keypad_key {
    uint32_t code;
    named_key num_lock_on, num_lock_off;
};
// clang-format off
constexpr kitty_keypad_key kitty_keypad[] = {
    // code   Num Lock on    off
    {57399, k_kp_0,       k_kp_ins},    // KP_0
    {57400, k_kp_1,       k_kp_end},
    {57401, k_kp_2,       k_kp_down},
    {57402, k_kp_3,       k_kp_pgdn},
    {57403, k_kp_4,       k_kp_left},
    {57404, k_kp_5,       k_kp_center},
    {57405, k_kp_6,       k_kp_right},
    {57406, k_kp_7,       k_kp_home},
    {57407, k_kp_8,       k_kp_up},
    {57408, k_kp_9,       k_kp_pgup},   // KP_9
    {57409, k_kp_dot,     k_kp_del},    // KP_DECIMAL
    {57410, k_kp_slash,   k_kp_slash},  // KP_DIVIDE
    {57411, k_kp_star,    k_kp_star},   // KP_MULTIPLY
    {57412, k_kp_minus,   k_kp_minus},  // KP_SUBTRACT
    {57413, k_kp_plus,    k_kp_plus},   // KP_ADD
    {57414, k_kp_enter,   k_kp_enter},  // KP_ENTER
    {57415, k_kp_equal,   k_kp_equal},  // KP_EQUAL
    {57416, k_kp_comma,   k_kp_comma},  // KP_SEPARATOR
    {57417, k_kp_left,    k_kp_left},   // KP_LEFT
    {57418, k_kp_right,   k_kp_right},
    {57419, k_kp_up,      k_kp_up},
    {57420, k_kp_down,    k_kp_down},
    {57421, k_kp_pgup,    k_kp_pgup},
    {57422, k_kp_pgdn,    k_kp_pgdn},
    {57423, k_kp_home,    k_kp_home},
    {57424, k_kp_end,     k_kp_end},
    {57425, k_kp_ins,     k_kp_ins},
    {57426, k_kp_del,     k_kp_del},
    {57427, k_kp_center,  k_kp_center}, // KP_BEGIN
};
// clang-format on

constexpr bool kitty_keypad_in_order()
{
    for (size_t i = 0; i < std::size(kitty_keypad); ++i)
        if (kitty_keypad[i].code != 57399 + i)
            return false;
    return true;
}
static_assert(kitty_keypad_in_order(), "kitty_keypad lists 57399..57427 in order");

// kitty's functional keys that a PC reports nothing for: the lock keys,
// Print Screen, Pause, Menu, F13..F35, the media keys and the modifier keys
// pressed alone. Their reports are taken and show nothing.
constexpr bool kitty_no_pc_key(uint32_t code) { return code >= 57344 && code <= 57454; }

// Modifier bits of kitty beyond xterm's: Caps Lock and Num Lock in force.
constexpr uint32_t kitty_meta = 32; // read as Alt, as xterm's Meta is
constexpr uint32_t kitty_caps_lock = 64;
constexpr uint32_t kitty_num_lock = 128;

} // namespace

// kitty keyboard protocol (and fixterms) key report:
//   CSI code[:shifted[:base-layout]] [; modifiers[:event] [; text[:text...]]] u
// The base-layout key gives the scan code whatever the layout, the text the
// character the key typed (Shift, Caps Lock, AltGr applied); event 3 is a
// release.
parsed kitty_key(const uint8_t* p, size_t n, size_t length)
{
    uint32_t field[3][3] = {}; // [field][sub-field]
    bool given[3][3] = {};
    size_t f = 0;
    size_t sub = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            uint32_t& v = field[f][sub];
            v = add_digit(v, c, max_param);
            given[f][sub] = true;
        } else if (c == ';') {
            if (++f == 3)
                return not_sequence;
            sub = 0;
        } else if (c == ':') {
            if (++sub == 3)
                sub = 2; // further text code points: the first is kept
        } else {
            return not_sequence;
        }
    }
    if (!given[0][0])
        return not_sequence;
    const uint32_t code = field[0][0];
    const uint32_t base = given[0][2] ? field[0][2] : code;
    const uint32_t modifiers = given[1][0] ? field[1][0] : 1;
    const uint32_t text = given[2][0] ? field[2][0] : 0;
    if (given[1][1] && field[1][1] == 3)
        return ignored_of(length); // a release
    // No key has code point 0 or one past Unicode, and kitty's modifiers
    // are 1 plus eight bits: such a report is no key at all.
    bool past_unicode = false;
    for (const size_t at : {size_t{0}, size_t{2}})
        for (const uint32_t v : field[at])
            past_unicode = past_unicode || v > 0x10ffff;
    if (code == 0 || past_unicode || modifiers == 0 || modifiers > 256)
        return ignored_of(length);
    // kitty's modifier bits: Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16,
    // Meta 32 (read as Alt), Caps Lock 64, Num Lock 128.
    const uint32_t bits = modifiers > 0 ? modifiers - 1 : 0;
    const auto mods =
        static_cast<uint8_t>((bits & (mod_shift | mod_alt | mod_ctrl)) | ((bits & kitty_meta) != 0 ? mod_alt : 0));

    if (code >= kitty_keypad[0].code && code < kitty_keypad[0].code + std::size(kitty_keypad)) {
        const kitty_keypad_key& k = kitty_keypad[code - kitty_keypad[0].code];
        return named_of(length, (bits & kitty_num_lock) != 0 ? k.num_lock_on : k.num_lock_off, mods);
    }
    if (kitty_no_pc_key(code))
        return ignored_of(length);
    if (code == 0x09 || code == 0x0d || code == 0x1b || code == 0x08 || code == 0x7f || base >= 0x80)
        return codepoint_key(length, code, mods);

    // A typewriter key: its PC code from the base-layout key (the US key in
    // the same place); the character it typed, where neither Ctrl nor Alt is
    // held, in place of the US one: the text the terminal reports, or else
    // the key's own code point.
    key_event k = byte_keys[base];
    k.mods |= mods;
    if ((bits & kitty_caps_lock) != 0 && base >= 'a' && base <= 'z')
        k.mods ^= mod_shift;
    if ((mods & (mod_ctrl | mod_alt)) != 0)
        return key_of(length, k);
    if (text == 0 && code == base)
        return key_of(length, k);
    const uint32_t typed = text != 0 ? text : code;
    const int ch = typed < 0x80 ? static_cast<int>(typed) : cp437_from_codepoint(typed);
    if (ch <= 0)
        return not_sequence; // a character a PC does not have: its bytes
    return key_of(length, {key_kind::coded, static_cast<uint8_t>(ch), 0, code_of(k).scan});
}

} // namespace term_detail

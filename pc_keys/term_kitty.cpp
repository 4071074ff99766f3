// The kitty keyboard protocol's key reports (CSI ... u, also fixterms and
// xterm's CSI u form), turned into PC keyboard codes.
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "term_parse.h"

namespace term_detail {

namespace {

// The kitty keyboard protocol's keypad keys, by their code (57399..57427).
// Each code is one key as the keyboard's layout names it: KP_8 is the
// keypad's 8, whatever the Num Lock bit says. kitty sends KP_UP for that key
// with Num Lock off and KP_8 with the bit where it is on; xterm.js sends KP_8
// only with Num Lock on, and without the bit.
struct kitty_keypad_key {
    uint32_t code;
    named_key key;
};
// clang-format off
constexpr kitty_keypad_key kitty_keypad[] = {
    // code   key
    {57399, k_kp_0},        // KP_0
    {57400, k_kp_1},
    {57401, k_kp_2},
    {57402, k_kp_3},
    {57403, k_kp_4},
    {57404, k_kp_5},
    {57405, k_kp_6},
    {57406, k_kp_7},
    {57407, k_kp_8},
    {57408, k_kp_9},        // KP_9
    {57409, k_kp_dot},      // KP_DECIMAL
    {57410, k_kp_slash},    // KP_DIVIDE
    {57411, k_kp_star},     // KP_MULTIPLY
    {57412, k_kp_minus},    // KP_SUBTRACT
    {57413, k_kp_plus},     // KP_ADD
    {57414, k_kp_enter},    // KP_ENTER
    {57415, k_kp_equal},    // KP_EQUAL
    {57416, k_kp_comma},    // KP_SEPARATOR
    {57417, k_kp_left},     // KP_LEFT
    {57418, k_kp_right},
    {57419, k_kp_up},
    {57420, k_kp_down},
    {57421, k_kp_pgup},
    {57422, k_kp_pgdn},
    {57423, k_kp_home},
    {57424, k_kp_end},
    {57425, k_kp_ins},
    {57426, k_kp_del},
    {57427, k_kp_center},   // KP_BEGIN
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

// Modifier bits of kitty beyond xterm's: Meta, and Caps Lock in force (Num
// Lock's, 128, names no key of its own: the keypad's codes do).
constexpr uint32_t kitty_meta = 32; // read as Alt, as xterm's Meta is
constexpr uint32_t kitty_caps_lock = 64;

// A report's fields, CSI f0[:f0.1[:f0.2]] ; f1[:f1.1] ; f2[:...] u, as
// numbers, each with whether it was given; false where a byte is none of
// digits, ';' and ':', or a fourth field begins. Text past its first code
// point is not kept.
struct kitty_fields {
    uint32_t value[3][3]; // [field][sub-field]
    bool given[3][3];
};

bool parse_kitty_fields(const uint8_t* p, size_t n, kitty_fields& out)
{
    out = kitty_fields{};
    size_t f = 0;
    size_t sub = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            out.value[f][sub] = add_digit(out.value[f][sub], c, max_param);
            out.given[f][sub] = true;
        } else if (c == ';') {
            if (++f == 3)
                return false;
            sub = 0;
        } else if (c == ':') {
            if (++sub == 3)
                sub = 2; // further text code points: the first is kept
        } else {
            return false;
        }
    }
    return true;
}

// No key has code point 0 or one past Unicode, and kitty's modifiers are 1
// plus eight bits: such a report is no key at all.
bool kitty_report_malformed(const kitty_fields& f, uint32_t code, uint32_t modifiers)
{
    bool past_unicode = false;
    for (const size_t at : {size_t{0}, size_t{2}})
        for (const uint32_t v : f.value[at])
            past_unicode = past_unicode || v > 0x10ffff;
    return code == 0 || past_unicode || modifiers == 0 || modifiers > 256;
}

// kitty's modifier bits: Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16, Meta 32
// (read as Alt), Caps Lock 64, Num Lock 128; the PC's Shift, Alt and Ctrl.
uint8_t kitty_mods(uint32_t bits)
{
    return static_cast<uint8_t>((bits & (mod_shift | mod_alt | mod_ctrl)) | ((bits & kitty_meta) != 0 ? mod_alt : 0));
}

// A typewriter key: its PC code from the base-layout key (the US key in the
// same place); the character it typed, where neither Ctrl nor Alt is held,
// in place of the US one: the text the terminal reports, or else the key's
// own code point.
parsed typewriter_key(size_t length, uint32_t code, uint32_t base, uint32_t text, uint32_t bits)
{
    const uint8_t mods = kitty_mods(bits);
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

} // namespace

// kitty keyboard protocol (and fixterms) key report:
//   CSI code[:shifted[:base-layout]] [; modifiers[:event] [; text[:text...]]] u
// The base-layout key gives the scan code whatever the layout, the text the
// character the key typed (Shift, Caps Lock, AltGr applied); event 3 is a
// release.
parsed kitty_key(const uint8_t* p, size_t n, size_t length)
{
    kitty_fields f;
    if (!parse_kitty_fields(p, n, f) || !f.given[0][0])
        return not_sequence;
    const uint32_t code = f.value[0][0];
    const uint32_t base = f.given[0][2] ? f.value[0][2] : code;
    const uint32_t modifiers = f.given[1][0] ? f.value[1][0] : 1;
    const uint32_t text = f.given[2][0] ? f.value[2][0] : 0;
    if (f.given[1][1] && f.value[1][1] == 3)
        return ignored_of(length); // a release
    if (kitty_report_malformed(f, code, modifiers))
        return ignored_of(length);
    const uint32_t bits = modifiers - 1;

    if (code >= kitty_keypad[0].code && code < kitty_keypad[0].code + std::size(kitty_keypad)) {
        const kitty_keypad_key& k = kitty_keypad[code - kitty_keypad[0].code];
        return named_of(length, k.key, kitty_mods(bits));
    }
    if (kitty_no_pc_key(code))
        return ignored_of(length);
    // C0 keys and keys off the US layout: their code points as they stand.
    if (code == 0x09 || code == 0x0d || code == 0x1b || code == 0x08 || code == 0x7f || base >= 0x80)
        return codepoint_key(length, code, kitty_mods(bits));
    return typewriter_key(length, code, base, text, bits);
}

} // namespace term_detail

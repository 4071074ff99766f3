// Terminal key decoder: the xterm, Linux console, rxvt and VT220 byte strings
// for keys, and the PC keyboard codes (INT 16h function 10h) they stand for.
#include "term_keys.h"

#include <array>
#include <cstring>

#include "cp437.h"
#include "pc_codes.h"

namespace {

constexpr uint8_t esc = 0x1b;

using namespace pc_keys;

// A key as the terminal named it, before it is given its PC code.
enum class key_kind : uint8_t { unset, main, named, raw, coded };
struct key_event {
    key_kind kind;
    uint8_t index; // into main_keys or named_keys, or the raw byte, or the character (coded)
    uint8_t mods;
    uint8_t scan = 0; // coded: the scan code
};

// The key that one byte is on its own: printable ASCII by its key and Shift,
// control characters as Ctrl with their key, the few with keys of their own
// (Esc, Tab, Enter, Backspace) as those, bytes from 0x80 up as themselves.
constexpr std::array<key_event, 256> build_byte_keys()
{
    std::array<key_event, 256> keys{};
    for (size_t i = 0; i < std::size(main_keys); ++i) {
        const main_row& row = main_keys[i];
        const auto index = static_cast<uint8_t>(i);
        keys[static_cast<uint8_t>(row.shifted)] = {key_kind::main, index, mod_shift};
        keys[static_cast<uint8_t>(row.key)] = {key_kind::main, index, 0};
        if (!is_none(row.codes.ctrl))
            keys[row.codes.ctrl.ch] = {key_kind::main, index, mod_ctrl};
    }
    keys[0x1b] = {key_kind::named, k_esc, 0};
    keys[0x09] = {key_kind::named, k_tab, 0};
    keys[0x0d] = {key_kind::named, k_enter, 0};
    keys[0x08] = {key_kind::named, k_backspace, 0};
    keys[0x7f] = {key_kind::named, k_backspace, mod_ctrl};
    for (size_t b = 0x80; b < 0x100; ++b)
        keys[b] = {key_kind::raw, static_cast<uint8_t>(b), 0};
    return keys;
}
constexpr std::array<key_event, 256> byte_keys = build_byte_keys();

constexpr bool every_byte_is_a_key()
{
    for (const key_event& k : byte_keys)
        if (k.kind == key_kind::unset)
            return false;
    return true;
}
static_assert(every_byte_is_a_key(), "every byte must decode to a key");

constexpr pc_code code_of(key_event k)
{
    switch (k.kind) {
    case key_kind::main:
        return pick(main_keys[k.index].codes, k.mods);
    case key_kind::named:
        return pick(named_keys[k.index].codes, k.mods);
    case key_kind::coded:
        return {k.index, k.scan};
    case key_kind::raw:
    case key_kind::unset:
        break;
    }
    return {k.index, 0x00};
}

// Each byte on its own, decoded once; the path that ordinary typing takes.
constexpr std::array<pc_code, 256> build_byte_codes()
{
    std::array<pc_code, 256> codes{};
    for (size_t b = 0; b < 256; ++b)
        codes[b] = code_of(byte_keys[b]);
    return codes;
}
constexpr std::array<pc_code, 256> byte_codes = build_byte_codes();

static_assert(byte_codes['a'].ch == 'a' && byte_codes['a'].scan == 0x1e);
static_assert(byte_codes['A'].ch == 'A' && byte_codes['A'].scan == 0x1e);
static_assert(byte_codes[0x00].ch == 0x00 && byte_codes[0x00].scan == 0x03, "NUL is Ctrl+2");
static_assert(byte_codes[0x0d].ch == 0x0d && byte_codes[0x0d].scan == 0x1c);
static_assert(byte_codes[0x7f].ch == 0x7f && byte_codes[0x7f].scan == 0x0e);
static_assert(byte_codes[0xe0].ch == 0xe0 && byte_codes[0xe0].scan == 0x00, "a 0xE0 byte holds back nothing");

struct final_key {
    char final;
    named_key key;
    uint8_t mods;
};

// CSI [1;m] X and SS3 [m] X (xterm PC-style keys, VT100 cursor and PF keys);
// G is the Linux console's keypad centre, Z is the back tab (Shift+Tab).
// clang-format off
constexpr final_key cursor_finals[] = {
    // final key          mods
    {'A', k_up,        0},
    {'B', k_down,      0},
    {'C', k_right,     0},
    {'D', k_left,      0},
    {'H', k_home,      0},
    {'F', k_end,       0},
    {'E', k_kp_center, 0},
    {'G', k_kp_center, 0},
    {'P', k_f1,        0},
    {'Q', k_f2,        0},
    {'R', k_f3,        0},
    {'S', k_f4,        0},
    {'Z', k_tab,       mod_shift},
};
// clang-format on

// rxvt: CSI a..d are Shift+cursor keys.
// clang-format off
constexpr final_key rxvt_csi_finals[] = {
    {'a', k_up, mod_shift}, {'b', k_down, mod_shift}, {'c', k_right, mod_shift}, {'d', k_left, mod_shift},
};
// clang-format on

// rxvt: SS3 a..d are Ctrl+cursor keys.
// clang-format off
constexpr final_key rxvt_ss3_finals[] = {
    {'a', k_up, mod_ctrl}, {'b', k_down, mod_ctrl}, {'c', k_right, mod_ctrl}, {'d', k_left, mod_ctrl},
};
// clang-format on

// SS3 X: the numeric keypad in application keypad mode (DECKPAM).
// clang-format off
constexpr final_key keypad_finals[] = {
    {'p', k_kp_0, 0},    {'q', k_kp_1, 0},     {'r', k_kp_2, 0},     {'s', k_kp_3, 0},
    {'t', k_kp_4, 0},    {'u', k_kp_5, 0},     {'v', k_kp_6, 0},     {'w', k_kp_7, 0},
    {'x', k_kp_8, 0},    {'y', k_kp_9, 0},     {'n', k_kp_dot, 0},   {'M', k_kp_enter, 0},
    {'o', k_kp_slash, 0}, {'j', k_kp_star, 0}, {'m', k_kp_minus, 0}, {'k', k_kp_plus, 0},
    {'l', k_kp_comma, 0}, {'X', k_kp_equal, 0},
};
// clang-format on

// Linux console: CSI [ A..E are F1..F5.
// clang-format off
constexpr final_key linux_function_finals[] = {
    {'A', k_f1, 0}, {'B', k_f2, 0}, {'C', k_f3, 0}, {'D', k_f4, 0}, {'E', k_f5, 0},
};
// clang-format on

struct tilde_key {
    uint16_t number;
    named_key key;
    uint8_t mods;
};

// CSI n ~ (DEC VT220 editing keypad and function keys); 1 and 4 are Home and
// End as xterm's PC keyboard, the Linux console and tmux send them, 7 and 8
// the same as rxvt sends them.
// clang-format off
constexpr tilde_key tilde_keys[] = {
    // n  key      mods
    {1,  k_home,  0}, {2,  k_ins,  0}, {3,  k_del, 0}, {4,  k_end, 0},
    {5,  k_pgup,  0}, {6,  k_pgdn, 0}, {7,  k_home, 0}, {8, k_end, 0},
    {11, k_f1,    0}, {12, k_f2,   0}, {13, k_f3,  0}, {14, k_f4,  0},
    {15, k_f5,    0}, {17, k_f6,   0}, {18, k_f7,  0}, {19, k_f8,  0},
    {20, k_f9,    0}, {21, k_f10,  0}, {23, k_f11, 0}, {24, k_f12, 0},
};
// clang-format on

// CSI n ~ for F13..F20: what the Linux console, rxvt and VT220 emulations
// send for Shift+F3..Shift+F10 (their Shift+F1 and Shift+F2 are F11 and F12).
// In the xterm family they are the keys F13..F20, which a PC does not have.
// clang-format off
constexpr tilde_key shifted_function_keys[] = {
    {25, k_f3, mod_shift}, {26, k_f4, mod_shift}, {28, k_f5, mod_shift},  {29, k_f6, mod_shift},
    {31, k_f7, mod_shift}, {32, k_f8, mod_shift}, {33, k_f9, mod_shift},  {34, k_f10, mod_shift},
};
// clang-format on

// st, outside keypad mode, sends editing control functions for its editing
// keys: DCH for Delete, IRM set for Insert, ED and EL for shifted ones.
struct st_key {
    char final;
    uint16_t param; // 0: none
    named_key key;
    uint8_t mods;
};
// clang-format off
constexpr st_key st_keys[] = {
    // final param key     mods
    {'P', 0, k_del,  0},          // DCH
    {'h', 4, k_ins,  0},          // SM IRM
    {'l', 4, k_ins,  mod_shift},  // RM IRM
    {'L', 0, k_ins,  mod_ctrl},   // IL
    {'M', 0, k_del,  mod_ctrl},   // DL
    {'K', 2, k_del,  mod_shift},  // EL 2
    {'J', 2, k_home, mod_shift},  // ED 2
    {'J', 0, k_end,  mod_ctrl},   // ED
    {'K', 0, k_end,  mod_shift},  // EL
};
// clang-format on

// A row of a table by its key (a final byte, a number), through an index
// built at compile time: the row's place plus one, 0 for none, so that a
// lookup is one load. The first row of a key wins, as a search finds it.
template <const auto& Table, size_t Size, auto KeyOf>
consteval std::array<uint8_t, Size> build_row_index()
{
    static_assert(std::size(Table) < 255, "a place plus one fits in a byte");
    std::array<uint8_t, Size> index{};
    for (size_t i = std::size(Table); i-- > 0;)
        index[KeyOf(Table[i])] = static_cast<uint8_t>(i + 1);
    return index;
}
template <const auto& Table, size_t Size, auto KeyOf>
constexpr std::array<uint8_t, Size> row_index = build_row_index<Table, Size, KeyOf>();

template <const auto& Table, size_t Size, auto KeyOf>
constexpr const auto* find_row(size_t key)
{
    const uint8_t at = key < Size ? row_index<Table, Size, KeyOf>[key] : 0;
    return at != 0 ? &Table[at - 1] : nullptr;
}

constexpr size_t final_of(const final_key& f) { return static_cast<size_t>(f.final); }
constexpr size_t number_of(const tilde_key& t) { return t.number; }

template <const auto& Table>
constexpr const final_key* find_final(uint8_t c)
{
    return find_row<Table, 0x80, final_of>(c);
}

template <const auto& Table>
constexpr const tilde_key* find_tilde(uint32_t number)
{
    return find_row<Table, 64, number_of>(number);
}

struct parsed {
    decode_status status;
    uint8_t length;
    key_event key;
};

constexpr parsed need_more{decode_status::need_more, 0, {}};
constexpr parsed not_sequence{decode_status::not_sequence, 0, {}};
constexpr parsed ignored_of(size_t length) { return {decode_status::ignored, static_cast<uint8_t>(length), {}}; }

constexpr parsed key_of(size_t length, key_event k) { return {decode_status::key, static_cast<uint8_t>(length), k}; }
constexpr parsed named_of(size_t length, named_key key, uint8_t mods)
{
    return key_of(length, {key_kind::named, key, mods});
}

// xterm's modifier parameter: 1 + Shift(1) + Alt(2) + Ctrl(4) + Meta(8);
// kitty's further bits (Super, Hyper, Caps Lock, Num Lock) have no PC code.
constexpr uint8_t mods_of_param(uint32_t m)
{
    if (m <= 1)
        return 0;
    const uint32_t bits = m - 1;
    uint8_t mods = static_cast<uint8_t>(bits & (mod_shift | mod_alt | mod_ctrl));
    if ((bits & mod_meta) != 0)
        mods |= mod_alt;
    return mods;
}

// A key named by its Unicode code point (CSI-u, xterm's CSI 27;m;k ~).
constexpr parsed codepoint_key(size_t length, uint32_t cp, uint8_t mods)
{
    switch (cp) {
    case 0x09:
        return named_of(length, k_tab, mods);
    case 0x0d:
        return named_of(length, k_enter, mods);
    case 0x1b:
        return named_of(length, k_esc, mods);
    case 0x08:
    case 0x7f:
        return named_of(length, k_backspace, mods);
    default:
        break;
    }
    if (cp >= 0x80) {
        // A character: its code page 437 byte, as typed text gives it.
        const int b = cp437_from_codepoint(cp);
        if (b < 0)
            return not_sequence;
        return key_of(length, {key_kind::raw, static_cast<uint8_t>(b), 0});
    }
    key_event k = byte_keys[cp];
    k.mods |= mods;
    return key_of(length, k);
}

constexpr bool is_param_byte(uint8_t c) { return c >= 0x30 && c <= 0x3f; }
constexpr bool is_intermediate_byte(uint8_t c) { return c >= 0x20 && c <= 0x2f; }
constexpr bool is_final_byte(uint8_t c) { return c >= 0x40 && c <= 0x7e; }

struct csi_params {
    uint32_t value[3];
    size_t count;
    bool ok;
};

// Parameters as ECMA-48 lays them out: numbers split by ';', each perhaps
// with ':' sub-parameters (kitty), of which the first is kept.
constexpr csi_params parse_params(const uint8_t* p, size_t n)
{
    csi_params out{{0, 0, 0}, 0, true};
    if (n == 0)
        return out;
    bool in_sub = false;
    out.count = 1;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            if (!in_sub) {
                uint32_t& v = out.value[out.count - 1];
                v = v > 0xffff ? v : v * 10 + (c - '0');
            }
        } else if (c == ';') {
            if (out.count == std::size(out.value)) {
                out.ok = false;
                return out;
            }
            ++out.count;
            in_sub = false;
        } else if (c == ':') {
            in_sub = true;
        } else { // '<' '=' '>' '?': private parameters, not a key
            out.ok = false;
            return out;
        }
    }
    return out;
}

constexpr parsed alt_of_byte(size_t length, uint8_t c)
{
    key_event k = byte_keys[c];
    if (k.kind == key_kind::raw)
        return not_sequence;
    k.mods |= mod_alt;
    return key_of(length, k);
}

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

// kitty keyboard protocol (and fixterms) key report:
//   CSI code[:shifted[:base-layout]] [; modifiers[:event] [; text[:text...]]] u
// The base-layout key gives the scan code whatever the layout, the text the
// character the key typed (Shift, Caps Lock, AltGr applied); event 3 is a
// release.
constexpr parsed kitty_key(const uint8_t* p, size_t n, size_t length)
{
    uint32_t field[3][3] = {}; // [field][sub-field]
    bool given[3][3] = {};
    size_t f = 0;
    size_t sub = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            uint32_t& v = field[f][sub];
            v = v > 0x10ffff ? v : v * 10 + (c - '0');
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

// ESC [ ...: b[0] is ESC, b[1] is '['.
constexpr parsed parse_csi(const uint8_t* b, size_t n, term_family family, bool more)
{
    if (n == 2)
        return more ? need_more : alt_of_byte(2, '[');

    // Linux console F1..F5: ESC [ [ A .. ESC [ [ E
    if (b[2] == '[') {
        if (n == 3)
            return more ? need_more : not_sequence;
        const final_key* f = find_final<linux_function_finals>(b[3]);
        return f != nullptr ? named_of(4, f->key, f->mods) : not_sequence;
    }

    // ECMA-48: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, a
    // final byte 0x40-0x7E. rxvt ends a tilde key with '$' for Shift.
    size_t i = 2;
    while (i < n && i < max_sequence_length && is_param_byte(b[i]))
        ++i;
    const size_t params_end = i;
    const bool rxvt_dollar = i < n && b[i] == '$' && params_end > 2;
    if (!rxvt_dollar)
        while (i < n && i < max_sequence_length && is_intermediate_byte(b[i]))
            ++i;
    if (i >= max_sequence_length)
        return not_sequence;
    if (i == n)
        return more ? need_more : not_sequence;
    const uint8_t final = b[i];
    if (!rxvt_dollar && !is_final_byte(final))
        return i == 2 ? alt_of_byte(2, '[') : not_sequence; // ESC [ then a new key
    if (i != params_end && !rxvt_dollar)
        return not_sequence; // intermediate bytes: no key has them
    const size_t length = i + 1;

    // CSI k ; m u: the CSI-u form (fixterms, kitty), which reads its own
    // sub-parameters
    if (final == 'u')
        return kitty_key(b + 2, params_end - 2, length);

    const csi_params p = parse_params(b + 2, params_end - 2);
    if (!p.ok)
        return not_sequence;

    if (final == '~' || final == '$' || final == '^' || final == '@') {
        // CSI 27 ; m ; k ~: xterm's modifyOtherKeys form of a key with modifiers
        if (final == '~' && p.value[0] == 27 && p.count == 3)
            return codepoint_key(length, p.value[2], mods_of_param(p.value[1]));
        uint8_t mods = 0;
        switch (final) {
        case '~':
            mods = mods_of_param(p.value[1]);
            break;
        case '$': // rxvt
            mods = mod_shift;
            break;
        case '^': // rxvt
            mods = mod_ctrl;
            break;
        case '@': // rxvt
            mods = mod_ctrl | mod_shift;
            break;
        default:
            break;
        }
        if (p.count > (final == '~' ? 2U : 1U))
            return not_sequence;
        const tilde_key* t = find_tilde<tilde_keys>(p.value[0]);
        if (t == nullptr && family != term_family::xterm)
            t = find_tilde<shifted_function_keys>(p.value[0]);
        if (t == nullptr)
            return not_sequence;
        return named_of(length, t->key, static_cast<uint8_t>(t->mods | mods));
    }

    if (family == term_family::st && p.count <= 1)
        for (const st_key& k : st_keys)
            if (static_cast<uint8_t>(k.final) == final && k.param == p.value[0])
                return named_of(length, k.key, k.mods);

    if (const final_key* f = find_final<cursor_finals>(final)) {
        // CSI X, or CSI 1 ; m X with modifiers
        if (p.count > 2 || (p.count > 0 && p.value[0] > 1))
            return not_sequence;
        return named_of(length, f->key, static_cast<uint8_t>(f->mods | mods_of_param(p.value[1])));
    }
    if (const final_key* f = find_final<rxvt_csi_finals>(final)) {
        if (p.count != 0)
            return not_sequence;
        return named_of(length, f->key, f->mods);
    }
    return not_sequence;
}

// ESC O ...: b[0] is ESC, b[1] is 'O'. SS3 X, or SS3 m X as some terminals
// send a modified F1..F4.
constexpr parsed parse_ss3(const uint8_t* b, size_t n, bool more)
{
    if (n == 2)
        return more ? need_more : alt_of_byte(2, 'O');
    size_t i = 2;
    uint32_t m = 0;
    while (i < n && i < 4 && b[i] >= '0' && b[i] <= '9')
        m = m * 10 + (b[i++] - '0');
    if (i == n)
        return more ? need_more : not_sequence;
    const uint8_t final = b[i];
    const final_key* f = find_final<cursor_finals>(final);
    if (f == nullptr)
        f = find_final<rxvt_ss3_finals>(final);
    if (f == nullptr)
        f = find_final<keypad_finals>(final);
    if (f != nullptr)
        return named_of(i + 1, f->key, static_cast<uint8_t>(f->mods | mods_of_param(m)));
    if (i == 2 && !is_final_byte(final))
        return alt_of_byte(2, 'O'); // ESC O then a new key
    return not_sequence;
}

constexpr parsed parse_key(const uint8_t* b, size_t n, term_family family, bool more)
{
    if (b[0] != esc)
        return key_of(1, byte_keys[b[0]]);
    if (n == 1)
        return more ? need_more : named_of(1, k_esc, 0);
    switch (b[1]) {
    case '[':
        return parse_csi(b, n, family, more);
    case 'O':
        return parse_ss3(b, n, more);
    case esc: {
        // ESC before a whole sequence is Alt with that key (ESC ESC [ A is
        // Alt+Up). ESC ESC otherwise is two Esc keys: Alt+Esc sent as ESC ESC
        // cannot be told from them, and a held Esc key is far more common.
        if (n == 2)
            return more ? need_more : named_of(1, k_esc, 0);
        if (b[2] != '[' && b[2] != 'O')
            return named_of(1, k_esc, 0);
        parsed inner = parse_key(b + 1, n - 1, family, more);
        if (inner.status == decode_status::ignored)
            ++inner.length;
        if (inner.status != decode_status::key)
            return inner;
        inner.key.mods |= mod_alt;
        ++inner.length;
        return inner;
    }
    default:
        // ESC and a byte: Alt with that byte's key (xterm's metaSendsEscape,
        // VTE, the Linux console, rxvt)
        return alt_of_byte(2, b[1]);
    }
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

} // namespace

// Exported for the key stream's path of ordinary bytes.
const std::array<byte_code, 256> single_byte_codes = byte_codes;

term_family term_family_from_name(const char* term)
{
    if (term == nullptr)
        return term_family::xterm;
    if (std::strcmp(term, "linux") == 0 || starts_with(term, "linux-"))
        return term_family::linux_console;
    if (starts_with(term, "rxvt") || starts_with(term, "Eterm"))
        return term_family::rxvt;
    if ((term[0] == 'v' && term[1] == 't' && term[2] >= '1' && term[2] <= '5') || starts_with(term, "putty"))
        return term_family::vt220;
    if (std::strcmp(term, "st") == 0 || starts_with(term, "st-"))
        return term_family::st;
    return term_family::xterm;
}

decoded_key decode_key(const uint8_t* bytes, size_t n, term_family family, bool more_may_follow)
{
    const uint8_t first = bytes[0];
    if (first != esc) {
        const pc_code c = byte_codes[first];
        return {decode_status::key, 1, c.ch, c.scan};
    }
    const parsed p = parse_key(bytes, n, family, more_may_follow);
    if (p.status == decode_status::ignored)
        return {p.status, p.length, 0, 0};
    if (p.status != decode_status::key)
        return {p.status, 0, 0, 0};
    const pc_code c = code_of(p.key);
    return {decode_status::key, p.length, c.ch, c.scan};
}

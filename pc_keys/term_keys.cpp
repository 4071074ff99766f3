// Terminal key decoder: the xterm, Linux console, rxvt and VT220 byte strings
// for keys, and the PC keyboard codes (INT 16h function 10h) they stand for.
#include "term_keys.h"

#include <array>
#include <cstring>

#include "term_parse.h"

namespace {

using namespace term_detail;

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

// The keypad's SS3 forms where a terminal sends them with Num Lock off, in
// keypad transmit mode: then they are the keypad's own keys, as a PC gives
// them with Num Lock off (0x4700 ...), not the digits xterm means by them
// (it sends them with Num Lock on). rxvt, mlterm and zutty send the whole
// keypad so; st its arrows.
// clang-format off
constexpr final_key rxvt_keypad_off_finals[] = {
    {'w', k_kp_home, 0}, {'x', k_kp_up, 0},     {'y', k_kp_pgup, 0},  {'t', k_kp_left, 0},
    {'u', k_kp_center, 0}, {'v', k_kp_right, 0}, {'q', k_kp_end, 0},  {'r', k_kp_down, 0},
    {'s', k_kp_pgdn, 0}, {'p', k_kp_ins, 0},     {'n', k_kp_del, 0},
};
constexpr final_key st_keypad_off_finals[] = {
    {'x', k_kp_up, 0}, {'t', k_kp_left, 0}, {'v', k_kp_right, 0}, {'r', k_kp_down, 0},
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

// CSI n ~, CSI n ; m ~ (VT220 and xterm), CSI n $ / ^ / @ (rxvt's Shift,
// Ctrl, both), and CSI 27 ; m ; k ~ (xterm's modifyOtherKeys form).
parsed tilde_form(const csi_params& p, uint8_t final, size_t length, term_family family)
{
    if (final == '~' && p.value[0] == 27 && p.count == 3)
        return read_by(codepoint_key(length, p.value[2], mods_of_param(p.value[1])), key_protocol::modify_other_keys);
    uint8_t mods = 0;
    switch (final) {
    case '~':
        mods = mods_of_param(p.value[1]);
        break;
    case '$':
        mods = mod_shift;
        break;
    case '^':
        mods = mod_ctrl;
        break;
    case '@':
        mods = mod_ctrl | mod_shift;
        break;
    default:
        break;
    }
    if (p.count > (final == '~' ? 2U : 1U))
        return not_sequence;
    const tilde_key* t = find_tilde<tilde_keys>(p.value[0]);
    if (t == nullptr && family != term_family::xterm && family != term_family::mlterm)
        t = find_tilde<shifted_function_keys>(p.value[0]);
    if (t == nullptr)
        return not_sequence;
    return named_of(length, t->key, static_cast<uint8_t>(t->mods | mods));
}

// CSI X and CSI 1 ; m X (the cursor keys, F1..F4, the back tab), rxvt's
// CSI a..d, and st's editing control functions.
parsed final_form(const csi_params& p, uint8_t final, size_t length, term_family family)
{
    if (family == term_family::st && p.count <= 1)
        for (const st_key& k : st_keys)
            if (static_cast<uint8_t>(k.final) == final && k.param == p.value[0])
                return named_of(length, k.key, k.mods);
    if (const final_key* f = find_final<cursor_finals>(final)) {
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

parsed parse_ss3(const uint8_t* b, size_t n, term_family family, bool more);

// A CSI sequence's form, by its final byte: its parameters p[0, n), length
// bytes in all.
using csi_reader = parsed (*)(const uint8_t* p, size_t n, uint8_t final, size_t length, term_family family);

// CSI k ; m u: the CSI-u form (fixterms, kitty), which reads its own
// sub-parameters.
parsed csi_u_form(const uint8_t* p, size_t n, uint8_t, size_t length, term_family)
{
    return read_by(kitty_key(p, n, length), key_protocol::kitty);
}

parsed tilde_key_form(const uint8_t* p, size_t n, uint8_t final, size_t length, term_family family)
{
    const csi_params params = parse_params(p, n);
    return params.ok ? tilde_form(params, final, length, family) : not_sequence;
}

parsed final_key_form(const uint8_t* p, size_t n, uint8_t final, size_t length, term_family family)
{
    const csi_params params = parse_params(p, n);
    return params.ok ? final_form(params, final, length, family) : not_sequence;
}

struct csi_form {
    uint8_t final;
    csi_reader read;
};
// Any other final byte is a cursor key's, F1..F4's, the back tab's, rxvt's
// CSI a..d or st's editing keys' (final_form).
// clang-format off
constexpr csi_form csi_forms[] = {
    // final  form
    {'u',     csi_u_form},     // kitty, fixterms: CSI code ; modifiers ; text u
    {'~',     tilde_key_form}, // CSI n ; m ~, and xterm's CSI 27 ; m ; k ~
    {'$',     tilde_key_form}, // rxvt: CSI n $, Shift
    {'^',     tilde_key_form}, // rxvt: CSI n ^, Ctrl
    {'@',     tilde_key_form}, // rxvt: CSI n @, Ctrl+Shift
};
// clang-format on

// Each final byte's form, found by one look-up.
constexpr std::array<csi_reader, 0x80> build_csi_readers()
{
    std::array<csi_reader, 0x80> readers{};
    readers.fill(final_key_form);
    for (const csi_form& f : csi_forms)
        readers[f.final] = f.read;
    return readers;
}
constexpr std::array<csi_reader, 0x80> csi_readers = build_csi_readers();

// ESC [ ...: b[0] is ESC, b[1] is '['.
parsed parse_csi(const uint8_t* b, size_t n, term_family family, bool more)
{
    if (n == 2)
        return more ? need_more : alt_of_byte(2, '[');

    // An SS3 form behind CSI: qterminal's keypad 5 with Num Lock off,
    // ESC [ O E; terminology's Alt+F1..F4, ESC [ O 3 P..S. Only a whole SS3
    // key counts; anything else after ESC [ O is its bytes.
    if (b[2] == 'O') {
        if (n == 3)
            return more ? need_more : not_sequence;
        parsed inner = parse_ss3(b + 1, n - 1, family, more);
        if (inner.status == decode_status::need_more)
            return inner;
        if (inner.status != decode_status::key || inner.length <= 2)
            return not_sequence;
        ++inner.length;
        return inner;
    }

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

    return csi_readers[final & 0x7f](b + 2, params_end - 2, final, length, family);
}

// ESC O ...: b[0] is ESC, b[1] is 'O'. SS3 X, or SS3 m X as some terminals
// send a modified F1..F4.
parsed parse_ss3(const uint8_t* b, size_t n, term_family family, bool more)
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
    if (f == nullptr && (family == term_family::rxvt || family == term_family::mlterm))
        f = find_final<rxvt_keypad_off_finals>(final);
    if (f == nullptr && family == term_family::st)
        f = find_final<st_keypad_off_finals>(final);
    if (f == nullptr)
        f = find_final<keypad_finals>(final);
    if (f != nullptr)
        return named_of(i + 1, f->key, static_cast<uint8_t>(f->mods | mods_of_param(m)));
    if (i == 2 && !is_final_byte(final))
        return alt_of_byte(2, 'O'); // ESC O then a new key
    return not_sequence;
}

parsed parse_key(const uint8_t* b, size_t n, term_family family, bool more)
{
    if (b[0] != esc)
        return read_by(key_of(1, byte_keys[b[0]]), key_protocol::byte);
    if (n == 1)
        return more ? need_more : read_by(named_of(1, k_esc, 0), key_protocol::byte);
    switch (b[1]) {
    case '[':
        return parse_csi(b, n, family, more);
    case 'O':
        return parse_ss3(b, n, family, more);
    case esc: {
        // ESC before a whole sequence is Alt with that key (ESC ESC [ A is
        // Alt+Up). ESC ESC otherwise is two Esc keys: Alt+Esc sent as ESC ESC
        // cannot be told from them, and a held Esc key is far more common.
        if (n == 2)
            return more ? need_more : read_by(named_of(1, k_esc, 0), key_protocol::byte);
        if (b[2] != '[' && b[2] != 'O')
            return read_by(named_of(1, k_esc, 0), key_protocol::byte);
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
    if (starts_with(term, "mlterm"))
        return term_family::mlterm;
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
        return {p.status, p.length, 0, 0, p.protocol};
    if (p.status != decode_status::key)
        return {p.status, 0, 0, 0};
    const pc_code c = code_of(p.key);
    return {decode_status::key, p.length, c.ch, c.scan, p.protocol};
}

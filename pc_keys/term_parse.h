// What the decoders of the terminal's key protocols share: a key as the
// terminal named it, the bytes that are keys of their own, the parser's
// result, and the numbers and modifiers of ECMA-48 control sequences.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cp437.h"
#include "pc_codes.h"
#include "term_keys.h"

namespace term_detail {

using namespace pc_keys;

constexpr uint8_t esc = 0x1b;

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
inline constexpr std::array<key_event, 256> byte_keys = build_byte_keys();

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
inline constexpr std::array<pc_code, 256> byte_codes = build_byte_codes();

static_assert(byte_codes['a'].ch == 'a' && byte_codes['a'].scan == 0x1e);
static_assert(byte_codes['A'].ch == 'A' && byte_codes['A'].scan == 0x1e);
static_assert(byte_codes[0x00].ch == 0x00 && byte_codes[0x00].scan == 0x03, "NUL is Ctrl+2");
static_assert(byte_codes[0x0d].ch == 0x0d && byte_codes[0x0d].scan == 0x1c);
static_assert(byte_codes[0x7f].ch == 0x7f && byte_codes[0x7f].scan == 0x0e);
static_assert(byte_codes[0xe0].ch == 0xe0 && byte_codes[0xe0].scan == 0x00, "a 0xE0 byte holds back nothing");
constexpr bool every_byte_is_its_own_character()
{
    for (size_t b = 0; b < 256; ++b)
        if (byte_codes[b].ch != b)
            return false;
    return true;
}
static_assert(every_byte_is_its_own_character(), "a run of ordinary keys is their character codes");

struct parsed {
    decode_status status;
    uint8_t length;
    key_event key;
    key_protocol protocol = key_protocol::legacy;
};

constexpr parsed read_by(parsed p, key_protocol protocol)
{
    p.protocol = protocol;
    return p;
}

inline constexpr parsed need_more{decode_status::need_more, 0, {}};
inline constexpr parsed not_sequence{decode_status::not_sequence, 0, {}};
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

// A decimal digit added to a parameter, which stays at most limit.
constexpr uint32_t add_digit(uint32_t v, uint8_t digit, uint32_t limit)
{
    return v >= limit / 10 ? limit : v * 10 + (digit - '0');
}

// The largest number a parameter keeps: past any code point, so that one
// out of range is seen to be.
constexpr uint32_t max_param = 0xffffff;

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
                v = add_digit(v, c, max_param);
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
    return read_by(key_of(length, k), key_protocol::esc_prefix);
}

// kitty keyboard protocol: the key report CSI ... u whose parameters are
// p[0, n), length bytes in all (term_kitty.cpp).
parsed kitty_key(const uint8_t* p, size_t n, size_t length);

} // namespace term_detail

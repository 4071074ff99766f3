// Code page 437: the PC's characters as Unicode code points, both ways, and
// the UTF-8 (RFC 3629) characters typed at a terminal that are among them.
#include "cp437.h"

#include <array>

namespace {

// What a PC screen shows for each byte, as in IBM's code page 437 chart:
// the control range as its symbols (0x00 blank), 0x7F as the house.
// clang-format off
constexpr std::array<uint16_t, 256> glyphs = {
    //       _0      _1      _2      _3      _4      _5      _6      _7      _8      _9      _A      _B      _C      _D      _E      _F
    /* 0_ */ 0x0000, 0x263a, 0x263b, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25d8, 0x25cb, 0x25d9, 0x2642, 0x2640, 0x266a, 0x266b, 0x263c,
    /* 1_ */ 0x25ba, 0x25c4, 0x2195, 0x203c, 0x00b6, 0x00a7, 0x25ac, 0x21a8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221f, 0x2194, 0x25b2, 0x25bc,
    /* 2_ */ 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002a, 0x002b, 0x002c, 0x002d, 0x002e, 0x002f,
    /* 3_ */ 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003a, 0x003b, 0x003c, 0x003d, 0x003e, 0x003f,
    /* 4_ */ 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004a, 0x004b, 0x004c, 0x004d, 0x004e, 0x004f,
    /* 5_ */ 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005a, 0x005b, 0x005c, 0x005d, 0x005e, 0x005f,
    /* 6_ */ 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006a, 0x006b, 0x006c, 0x006d, 0x006e, 0x006f,
    /* 7_ */ 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007a, 0x007b, 0x007c, 0x007d, 0x007e, 0x2302,
    /* 8_ */ 0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,
    /* 9_ */ 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9, 0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192,
    /* A_ */ 0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    /* B_ */ 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510,
    /* C_ */ 0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567,
    /* D_ */ 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    /* E_ */ 0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4, 0x221e, 0x03c6, 0x03b5, 0x2229,
    /* F_ */ 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};
// clang-format on

constexpr bool ascii_is_itself()
{
    for (uint16_t b = 0x20; b < 0x7f; ++b)
        if (glyphs[b] != b)
            return false;
    return true;
}
static_assert(ascii_is_itself(), "0x20..0x7E are ASCII");

constexpr bool upper_half_is_unique_and_not_ascii()
{
    for (size_t a = 0x80; a < 0x100; ++a) {
        if (glyphs[a] < 0x80)
            return false;
        for (size_t b = a + 1; b < 0x100; ++b)
            if (glyphs[a] == glyphs[b])
                return false;
    }
    return true;
}
static_assert(upper_half_is_unique_and_not_ascii(), "each upper-half character is one byte");
static_assert(glyphs[0x82] == 0x00e9 && glyphs[0x9c] == 0x00a3 && glyphs[0xe0] == 0x03b1 && glyphs[0x1b] == 0x2190);

constexpr bool is_continuation(uint8_t b) { return (b & 0xc0) == 0x80; }

constexpr uint8_t utf8_lead_byte(uint32_t cp)
{
    uint8_t bytes[4] = {};
    utf8_encode(cp, bytes);
    return bytes[0];
}

constexpr bool lead_bytes_are_listed()
{
    bool lead[256] = {};
    for (size_t b = 0x80; b < 0x100; ++b)
        lead[utf8_lead_byte(glyphs[b])] = true;
    size_t count = 0;
    for (const uint8_t l : cp437_lead_bytes) {
        if (!lead[l])
            return false;
        ++count;
    }
    for (const bool l : lead)
        count -= l ? 1 : 0;
    return count == 0;
}
static_assert(lead_bytes_are_listed(), "cp437_lead_bytes are the lead bytes of the upper half, and no more");

// The upper half by code point, for a binary search.
struct by_codepoint {
    uint16_t cp;
    uint8_t byte;
};
constexpr std::array<by_codepoint, 128> build_upper_half()
{
    std::array<by_codepoint, 128> t{};
    for (size_t i = 0; i < 128; ++i)
        t[i] = {glyphs[0x80 + i], static_cast<uint8_t>(0x80 + i)};
    for (size_t i = 1; i < t.size(); ++i) // insertion sort, at compile time
        for (size_t j = i; j > 0 && t[j - 1].cp > t[j].cp; --j) {
            const by_codepoint swap = t[j];
            t[j] = t[j - 1];
            t[j - 1] = swap;
        }
    return t;
}
constexpr std::array<by_codepoint, 128> upper_half = build_upper_half();

// The upper half's code points below U+0800 (Latin-1, Greek: UTF-8's two-byte
// characters), looked up directly; 0 where the page has none.
constexpr size_t two_byte_limit = 0x800;
constexpr std::array<uint8_t, two_byte_limit> build_below_0800()
{
    std::array<uint8_t, two_byte_limit> t{};
    for (size_t b = 0x80; b < 0x100; ++b)
        if (glyphs[b] < two_byte_limit)
            t[glyphs[b]] = static_cast<uint8_t>(b);
    return t;
}
constexpr std::array<uint8_t, two_byte_limit> below_0800 = build_below_0800();
static_assert(below_0800[0x00e9] == 0x82 && below_0800[0x03b1] == 0xe0 && below_0800[0x00a0] == 0xff &&
              below_0800[0x0041] == 0 && below_0800[0x0100] == 0);

} // namespace

int cp437_from_codepoint(uint32_t cp)
{
    if (cp < two_byte_limit)
        return below_0800[cp] != 0 ? below_0800[cp] : -1;
    size_t low = 0;
    size_t high = upper_half.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (upper_half[mid].cp < cp)
            low = mid + 1;
        else
            high = mid;
    }
    return low < upper_half.size() && upper_half[low].cp == cp ? upper_half[low].byte : -1;
}

uint32_t cp437_codepoint(uint8_t b) { return glyphs[b]; }

size_t cp437_draw_utf8(uint8_t b, uint8_t* out)
{
    if ((b >= 0x20 && b < 0x7f) || cp437_acts_on(b)) {
        out[0] = b;
        return 1;
    }
    // Every symbol of the page is below U+10000: two or three bytes.
    return utf8_encode(glyphs[b], out);
}

// UTF-8, RFC 3629: a lead byte C2..DF, E0..EF or F0..F4 and one, two or
// three continuation bytes 80..BF. The second byte is narrower after E0
// (A0..BF: no overlong form), ED (80..9F: no surrogate), F0 (90..BF) and F4
// (80..8F: nothing above U+10FFFF). C0, C1 and F5..FF start nothing.
utf8_char decode_utf8_cp437(const uint8_t* bytes, size_t n, bool more_may_follow)
{
    constexpr utf8_char not_character{utf8_status::not_character, 0, 0};
    const uint8_t lead = bytes[0];
    size_t length = 0;
    uint32_t cp = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        cp = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        cp = lead & 0x0fU;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        cp = lead & 0x07U;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return not_character;
    }
    for (size_t i = 1; i < length; ++i) {
        if (i == n)
            return more_may_follow ? utf8_char{utf8_status::need_more, 0, 0} : not_character;
        const uint8_t b = bytes[i];
        if (i == 1 ? (b < low || b > high) : !is_continuation(b))
            return not_character;
        cp = (cp << 6) | (b & 0x3fU);
    }
    const int byte = cp437_from_codepoint(cp);
    if (byte < 0)
        return not_character;
    return {utf8_status::character, static_cast<uint8_t>(length), static_cast<uint8_t>(byte)};
}

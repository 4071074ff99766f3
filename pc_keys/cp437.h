// Code page 437, the character set of the PC screen and keyboard: which byte
// a Unicode character is, and how a PC screen draws each byte, in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

// The byte that code point cp is in the upper half of code page 437
// (0x80..0xFF), or -1 when code page 437 has no such character there.
int cp437_from_codepoint(uint32_t cp);

// The character a PC screen shows for byte b: its code point.
uint32_t cp437_codepoint(uint8_t b);

// Whether a PC console acts on byte b (NUL, BEL, BS, TAB, LF, CR) rather
// than drawing a symbol for it.
constexpr bool cp437_acts_on(uint8_t b)
{
    return b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0a || b == 0x0d;
}

// Code point cp (at most U+10FFFF) in UTF-8 (RFC 3629) at out, room for 4;
// the number of bytes written.
constexpr size_t utf8_encode(uint32_t cp, uint8_t* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    const size_t n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    constexpr uint8_t lead[] = {0, 0, 0xc0, 0xe0, 0xf0};
    for (size_t i = n - 1; i > 0; --i, cp >>= 6)
        out[i] = static_cast<uint8_t>(0x80 | (cp & 0x3f));
    out[0] = static_cast<uint8_t>(lead[n] | cp);
    return n;
}

// Byte b as a PC screen shows it, written in UTF-8 at out (room for 3):
// printable ASCII and the bytes the console acts on as themselves, every
// other byte as its code page 437 symbol. The number of bytes written.
size_t cp437_draw_utf8(uint8_t b, uint8_t* out);

// One UTF-8 character at the start of bytes[0, n), n > 0, that code page 437
// has in its upper half.
enum class utf8_status : uint8_t {
    character,    // a whole character: length bytes, giving byte
    need_more,    // a valid start cut short: wait for more, or call again
                  // with more_may_follow false once none come
    not_character // malformed, ASCII, or a character code page 437 lacks
};
struct utf8_char {
    utf8_status status;
    uint8_t length;
    uint8_t byte; // its code page 437 byte
};
utf8_char decode_utf8_cp437(const uint8_t* bytes, size_t n, bool more_may_follow);

// The UTF-8 lead bytes of the characters in the upper half: Latin-1 (C2,
// C3), the florin (C6), Greek (CE, CF) and the symbols from U+2000 up (E2).
// Any other lead byte starts no character decode_utf8_cp437 gives, whatever
// follows it.
constexpr uint8_t cp437_lead_bytes[] = {0xc2, 0xc3, 0xc6, 0xce, 0xcf, 0xe2};

// Text built into a caller's buffer, bounded: what -v's arrival text, the
// JSON objects and --probe's report are written with.
#pragma once

#include <cstddef>

// Text put at out[at], kept within room with space for the NUL.
struct text_out {
    char* out;
    size_t room;
    size_t at;
};

inline void put(text_out& t, const char* s)
{
    for (; *s != '\0' && t.at + 1 < t.room; ++s)
        t.out[t.at++] = *s;
}

inline void put_char(text_out& t, char c)
{
    const char s[2] = {c, '\0'};
    put(t, s);
}

inline void put_hex(text_out& t, unsigned v, int digits)
{
    constexpr char hex[] = "0123456789abcdef";
    for (int d = digits - 1; d >= 0; --d)
        put_char(t, hex[(v >> (4 * d)) & 0xfU]);
}

inline void put_decimal(text_out& t, size_t v)
{
    char digits[24];
    size_t d = 0;
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (d > 0)
        put_char(t, digits[--d]);
}

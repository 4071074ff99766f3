// Keystrokes out of a byte stream: the bytes one read brought are kept and
// handed out key by key; the reading and the waiting belong to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "term_keys.h"

enum class fill_result : uint8_t {
    data,   // *got > 0 bytes were added
    quiet,  // nothing came within the delay: what is held is all there is
    ended,  // the input has ended
    failed, // the read failed
};

// Adds bytes at into[0, room). rest_of_key: bytes are held that may be the
// start of a sequence, so the wait may be bounded; otherwise it waits as long
// as it takes.
using fill_fn = fill_result (*)(uint8_t* into, size_t room, size_t* got, bool rest_of_key);

// Hands on a terminal's reply to a query, taken out of the stream.
using reply_fn = void (*)(reply_kind kind, uint32_t value);

constexpr size_t key_stream_size = size_t{64} * 1024;

struct key_stream {
    uint8_t bytes[key_stream_size + 1]; // one spare: the byte after any held one can be read
    size_t start;                       // first byte not yet handed out
    size_t end;                         // one past the last byte read
    bool ended;
    term_family family;
    bool utf8;         // a UTF-8 character is one key, its code page 437 byte
    reply_fn on_reply; // replies are expected: taken out and handed here
    bool timed;        // a terminal: a read brings what one key sent, so ESC
                       // ESC in one read is Alt+Esc, not Esc pressed twice
    size_t last_read;  // where the bytes of the latest read begin
};

enum class next_result : uint8_t { key, ended, failed };

// Everything but an ordinary byte: sequences, UTF-8, reading and waiting.
next_result next_keystroke_general(key_stream& s, fill_fn fill, uint8_t* ch, uint8_t* scan);

// The next keystroke, with its PC character and scan code. Ordinary typing,
// a byte that starts neither an escape sequence nor a UTF-8 character (whose
// lead bytes are C2..F4), is a key by itself, the same as the general path
// gives: looked up here, in the caller.
inline next_result next_keystroke(key_stream& s, fill_fn fill, uint8_t* ch, uint8_t* scan)
{
    if (s.start < s.end) {
        const uint8_t b = s.bytes[s.start];
        // Where UTF-8 is read, a lead byte not followed by a continuation
        // byte (80..BF) starts no character either: worked out without
        // branches, as random bytes would make them mispredicted.
        unsigned general = b == 0x1b ? 1U : 0U;
        if (s.utf8) {
            const unsigned lead = static_cast<uint8_t>(b - 0xc2) <= 0xf4 - 0xc2 ? 1U : 0U;
            const unsigned next_held = s.start + 1 < s.end ? 1U : 0U;
            const unsigned next_continues = (s.bytes[s.start + 1] & 0xc0) == 0x80 ? 1U : 0U;
            general |= lead & ((next_held ^ 1U) | next_continues);
        }
        if (general == 0) {
            ++s.start;
            *ch = single_byte_codes[b].ch;
            *scan = single_byte_codes[b].scan;
            return next_result::key;
        }
    }
    return next_keystroke_general(s, fill, ch, scan);
}

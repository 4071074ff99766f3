// Keystrokes out of a byte stream: the bytes one read brought are kept and
// handed out key by key; the reading and the waiting belong to the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console_keys.h"
#include "cp437.h"
#include "term_keys.h"
#include "term_replies.h"
#include "term_terminfo.h"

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
using reply_fn = void (*)(const reply_report& reply);

// What came in, for a watcher that shows it beside the keys: a key's bytes,
// a report that gives no PC key, or a terminal's reply (its first
// reply_kept_bytes bytes, of total).
// unseen: a key event record that a console shows no one (a key going up,
// half a character), handed on for programs that want each event.
enum class arrival_kind : uint8_t { key, no_key, reply, unseen };
struct arrival {
    arrival_kind kind;
    const uint8_t* bytes;
    size_t length;
    size_t total;
    byte_code code;        // the key's PC code
    reply_report reply;    // what the reply says
    key_protocol protocol; // what read the bytes
    console_event event;   // a win32-input-mode record's key event
};
using arrival_fn = void (*)(const arrival& a);

constexpr size_t key_stream_size = size_t{64} * 1024;

// Kept in bytes[end], the byte after those held: a continuation byte, so
// that a UTF-8 lead byte held last is taken for the start of a character
// whose rest may still come, as it is; and, below, a byte that starts more,
// so that at the end of what is held the test of a byte needs no count. A
// NUL follows it.
constexpr uint8_t end_mark = 0x80;

// How the stream takes a byte that starts a key: alone, as a key by itself,
// what the general way would give for it too; the general way; or the
// general way only before a continuation byte (80..BF), a lead byte of one of
// code page 437's characters where UTF-8 is read (any other lead byte is a
// key of its own, as the general way finds). The general way takes ESC, a
// sequence whatever follows; end_mark, where a lone 0x80 is a key of its own
// all the same; NUL, Ctrl+2's prefix and scan code, which a run of keys must
// not hold; where the terminal's Backspace is DEL (its terminfo kbs), DEL and
// BS, to be read as Backspace and Ctrl+Backspace; and until the first read,
// every byte. [row][byte]
enum start_row : uint8_t { single_bytes, utf8_characters, single_bytes_del, utf8_characters_del, nothing_read };
enum byte_way : uint8_t { alone, general, general_before_continuation };
using byte_way_table = std::array<std::array<byte_way, 256>, 5>;
constexpr byte_way_table build_byte_ways()
{
    byte_way_table t{};
    for (const size_t row : {single_bytes, utf8_characters, single_bytes_del, utf8_characters_del}) {
        t[row][0x1b] = general;
        t[row][end_mark] = general;
        t[row][0x00] = general;
        if (row == utf8_characters || row == utf8_characters_del)
            for (const uint8_t lead : cp437_lead_bytes)
                t[row][lead] = general_before_continuation;
        if (row == single_bytes_del || row == utf8_characters_del) {
            t[row][0x7f] = general;
            t[row][0x08] = general;
        }
    }
    t[nothing_read].fill(general);
    return t;
}
inline constexpr byte_way_table byte_ways = build_byte_ways();
static_assert(byte_ways[utf8_characters][0xc3] == general_before_continuation &&
              byte_ways[single_bytes][0xc3] == alone && byte_ways[utf8_characters][0xc1] == alone &&
              byte_ways[utf8_characters][0xe2] == general_before_continuation &&
              byte_ways[utf8_characters][0xd0] == alone && byte_ways[utf8_characters][0xf0] == alone &&
              byte_ways[single_bytes][0x1b] == general && byte_ways[single_bytes][0x81] == alone &&
              byte_ways[single_bytes][end_mark] == general && byte_ways[single_bytes][0x00] == general &&
              byte_ways[nothing_read][0x61] == general && byte_ways[single_bytes][0x7f] == alone &&
              byte_ways[utf8_characters_del][0x7f] == general && byte_ways[single_bytes_del][0x08] == general &&
              byte_ways[utf8_characters_del][0xc3] == general_before_continuation);
static_assert(end_mark >> 6 == 0x80 >> 6, "the mark is a continuation byte");

// The bytes that end a run of keys taken alone, for each row but
// nothing_read, as a C string for strcspn: every byte but NUL that is not
// always taken alone (a lead byte even where no continuation byte follows;
// next_keystroke then takes it). NUL, taken the general way in every row,
// ends the string the held bytes make.
struct run_stop_set {
    char bytes[16];
    size_t length;
};
constexpr std::array<run_stop_set, 4> build_run_stops()
{
    std::array<run_stop_set, 4> sets{};
    for (size_t row = 0; row < sets.size(); ++row) {
        size_t n = 0;
        for (size_t b = 1; b < 256; ++b)
            if (byte_ways[row][b] != alone)
                sets[row].bytes[n++] = static_cast<char>(b);
        sets[row].length = n;
    }
    return sets;
}
inline constexpr std::array<run_stop_set, 4> run_stops = build_run_stops();
constexpr bool every_row_takes_nul_the_general_way()
{
    for (const auto& row : byte_ways)
        if (row[0x00] != general)
            return false;
    return true;
}
static_assert(every_row_takes_nul_the_general_way(), "a run ends at NUL");
constexpr bool room_for_a_stop_byte()
{
    for (const run_stop_set& set : run_stops)
        if (set.length + 2 > sizeof set.bytes)
            return false;
    return true;
}
static_assert(room_for_a_stop_byte(), "each set has room for the stop byte and its NUL");

// Whether the byte at `at`, with the one after it, is a key by itself.
inline bool alone_at(const std::array<byte_way, 256>& ways, const uint8_t* at)
{
    const byte_way w = ways[at[0]];
    return w == alone || (w == general_before_continuation && at[1] >> 6 != 0x80 >> 6);
}

struct key_stream {
    uint8_t bytes[key_stream_size + 2]; // end_mark after the held ones, and NUL after it
    size_t start;                       // first byte not yet handed out
    size_t end;                         // one past the last byte read
    bool ended;
    term_family family;
    const terminfo_keys* terminfo; // the entry's key strings, or null: read before the family's tables
    bool entry_led_otherwise;      // and some begin with another byte than ESC: every byte may start a key
    bool backspace_is_del;         // the terminal's Backspace sends DEL
    bool ctrl_h_reported;          // Ctrl+H comes as a key report (modifyOtherKeys): BS is Ctrl+Backspace
    bool utf8;                     // a UTF-8 character is one key, its code page 437 byte
    reply_fn on_reply;             // replies are expected: taken out and handed here
    bool timed;                    // a terminal: a read brings what one key sent, so ESC
                                   // ESC in one read is Alt+Esc, not Esc pressed twice
    size_t last_read;              // where the bytes of the latest read begin
    // The row of byte_ways for what is read, chosen at each read.
    start_row row = nothing_read;
    bool in_reply;         // a reply began and has not ended: its bytes are skipped
    bool reply_later_read; // and bytes came for it in a later read
    reply_scan reply;
    size_t reply_total;    // bytes the reply under way has taken
    arrival_fn on_arrival; // set before the first read: every byte takes the
                           // general way, and each arrival is handed here
    // win32-input-mode: what one record leaves for the next, the latest
    // record's key event, and the keystrokes of a record still to hand out
    // (a character as its UTF-8 bytes, a repeat count): while there are,
    // every byte takes the general way, which hands them out first.
    console_reading records;
    console_event record;
    bool record_quiet; // the latest record was a key going up: shown to no watcher
    console_codes record_codes;
    size_t record_next;
    unsigned record_repeats;
};

enum class next_result : uint8_t { key, ended, failed };

// A keystroke's PC character and scan code, when the result is a key;
// returned whole, so that it stays in registers.
struct keystroke {
    next_result result;
    uint8_t ch;
    uint8_t scan;
};

// The next keystroke: bytes held are decoded, more read and waited for as
// a key needs them. A pipe's or file's ordinary bytes are taken faster as
// runs, below.
keystroke next_keystroke(key_stream& s, fill_fn fill);

// The ordinary keystrokes held from the next on, up to the first stop: bytes
// that next_keystroke would give one by one as keys by themselves, each its
// own character code, with no scan code held back. They are taken; *keys
// points at them, valid until the next read. Nothing is read or waited for.
inline size_t take_ordinary_keys(key_stream& s, const uint8_t** keys, uint8_t stop)
{
    *keys = s.bytes + s.start;
    if (s.row == nothing_read)
        return 0;
    const run_stop_set& set = run_stops[s.row];
    char stops[sizeof set.bytes];
    std::memcpy(stops, set.bytes, sizeof stops);
    stops[set.length] = static_cast<char>(stop); // and the NUL after it, from the set
    const uint8_t* at = s.bytes + s.start;
    for (;;) {
        at += std::strcspn(reinterpret_cast<const char*>(at), stops);
        if (*at == stop || !alone_at(byte_ways[s.row], at))
            break;
        ++at; // a lead byte before no continuation byte: a key of its own
    }
    const auto n = static_cast<size_t>(at - (s.bytes + s.start));
    s.start += n;
    return n;
}

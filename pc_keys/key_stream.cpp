// Keystrokes out of a byte stream: bytes held between reads, decoded one key
// at a time, with a prefix resolved once the input ends or goes quiet.
#include "key_stream.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "cp437.h"
#include "term_win32.h"

namespace {

// The row of byte_ways for the stream as it is: inside a reply, every
// byte takes the general way, to be skipped.
start_row row_for(const key_stream& s)
{
    if (s.in_reply || s.on_arrival != nullptr || s.record_next < s.record_codes.count || s.entry_led_otherwise)
        return nothing_read;
    if (s.backspace_is_del)
        return s.utf8 ? utf8_characters_del : single_bytes_del;
    return s.utf8 ? utf8_characters : single_bytes;
}

// A key taken from bytes[begin, start): handed out, and to a watcher.
keystroke handed(const key_stream& s, size_t begin, byte_code code, key_protocol protocol)
{
    if (s.on_arrival != nullptr) [[unlikely]]
        s.on_arrival(
            {arrival_kind::key, s.bytes + begin, s.start - begin, s.start - begin, code, {}, protocol, s.record});
    return {next_result::key, code.ch, code.scan};
}

void end_reply(key_stream& s)
{
    s.in_reply = false;
    s.row = row_for(s);
}

// Goes on with a reply under way over the bytes held. True when it ended,
// or was cut, or dropped (the input ended, or the terminal went quiet in
// it: what came of it is dropped, at most a DCS's last ESC being held);
// false when it needs more bytes.
bool go_on_with_reply(key_stream& s, bool resolve)
{
    if (s.ended || resolve) {
        s.start = s.end;
        end_reply(s);
        return true;
    }
    const size_t held = s.end - s.start;
    if (held == 0)
        return false;
    const reply_progress p = reply_continue(s.reply, s.bytes + s.start, held, s.reply_later_read);
    s.start += p.length;
    s.reply_total += p.length;
    if (p.step == reply_step::ended && s.on_reply != nullptr)
        s.on_reply(reply_of(s.reply));
    if (p.step == reply_step::ended && s.on_arrival != nullptr)
        s.on_arrival({arrival_kind::reply,
                      s.reply.kept,
                      s.reply.kept_length,
                      s.reply_total,
                      {},
                      reply_of(s.reply),
                      key_protocol::reply,
                      {}});
    if (p.step == reply_step::going)
        return false;
    end_reply(s);
    return true;
}

// The decoders, each asked in turn for the key at the start of what is
// held: a key (or a report with no PC key) that it read, need_more for a
// prefix of one of its own, or not_sequence where the bytes are not its.

// A reply's introducer: taken like a report with no PC key, the reply going
// on from there.
decoded_key reply_at(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    if (s.on_reply == nullptr || at[0] != 0x1b)
        return {decode_status::not_sequence, 0, 0, 0};
    size_t length = 0;
    const decode_status r = reply_start(s.reply, at, held, more, &length);
    if (r == decode_status::key) {
        s.in_reply = true;
        s.reply_later_read = false;
        s.reply_total = length;
        s.row = row_for(s);
        return {decode_status::ignored, static_cast<uint8_t>(length), 0, 0, key_protocol::reply};
    }
    return {r == decode_status::need_more ? decode_status::need_more : decode_status::not_sequence, 0, 0, 0};
}

// A character code page 437 has: one key, scan code 0, as a PC gives a
// character that is not on its own key.
decoded_key utf8_character(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    if (!s.utf8 || at[0] < 0x80)
        return {decode_status::not_sequence, 0, 0, 0};
    const utf8_char u = decode_utf8_cp437(at, held, more);
    if (u.status == utf8_status::character)
        return {decode_status::key, u.length, u.byte, 0, key_protocol::utf8};
    if (u.status == utf8_status::need_more)
        return {decode_status::need_more, 0, 0, 0};
    return {decode_status::not_sequence, 0, 0, 0};
}

// DEL from a terminal whose Backspace sends it is Backspace, the PC's 0x08.
// BS is Ctrl+H, the PC's 0x08 too; but where Ctrl+H comes as a key report
// (xterm under modifyOtherKeys), BS is what such a terminal sends for
// Ctrl+Backspace, the PC's 0x7F.
decoded_key backspace_by_kbs(key_stream& s, const uint8_t* at, size_t, bool)
{
    if (s.backspace_is_del && at[0] == 0x7f)
        return {decode_status::key, 1, 0x08, 0x0e};
    if (s.backspace_is_del && s.ctrl_h_reported && at[0] == 0x08)
        return {decode_status::key, 1, 0x7f, 0x0e};
    if (s.backspace_is_del && at[0] == 0x08)
        return {decode_status::key, 1, 0x08, 0x23}; // Ctrl+H: its character, the H key's scan code
    return {decode_status::not_sequence, 0, 0, 0};
}

// The entry's strings that begin with another byte than ESC: that byte
// waits for the rest as ESC does, only for such an entry; once the terminal
// goes quiet it is a key of its own.
decoded_key entry_control_strings(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    if (!s.entry_led_otherwise || at[0] == 0x1b)
        return {decode_status::not_sequence, 0, 0, 0};
    decoded_key k = terminfo_decode(*s.terminfo, at, held, more, false);
    k.protocol = key_protocol::terminfo;
    return k;
}

// The terminal's own strings, as its terminfo entry gives them, read before
// the family's; marked as the entry's where the family reads them otherwise.
decoded_key entry_strings(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    if (s.terminfo == nullptr || at[0] != 0x1b)
        return {decode_status::not_sequence, 0, 0, 0};
    decoded_key k = terminfo_decode(*s.terminfo, at, held, more, false);
    if (k.status == decode_status::key) {
        const decoded_key f = decode_key(at, held, s.family, more);
        const bool same = f.status == decode_status::key && f.length == k.length && f.ch == k.ch && f.scan == k.scan;
        k.protocol = same ? f.protocol : key_protocol::terminfo;
    }
    return k;
}

// A win32-input-mode record, through the console's translation: its first
// keystroke, the rest held; a key going up, a modifier alone and a record
// whose fields none has are taken with no PC key.
decoded_key win32_record(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    const win32_result r = parse_win32_record(at, held);
    if (r.status == win32_parse::not_sequence || (r.status == win32_parse::need_more && !more))
        return {decode_status::not_sequence, 0, 0, 0};
    if (r.status == win32_parse::need_more)
        return {decode_status::need_more, 0, 0, 0};
    if (r.status == win32_parse::malformed) {
        s.record = {};
        s.record_quiet = false;
        return {decode_status::ignored, r.length, 0, 0, key_protocol::win32};
    }
    const record_keys k = console_record_keys(s.records, r.record, true);
    s.record =
        k.taken ? k.event
                : console_event{r.record.scan, r.record.virtual_key, r.record.state, r.record.unit, r.record.key_down};
    s.record_quiet = !k.taken; // a key going up: no line, as a console shows none
    if (!k.taken || k.codes.count == 0)
        return {decode_status::ignored, r.length, 0, 0, key_protocol::win32};
    s.record_codes = k.codes;
    s.record_next = 1;
    s.record_repeats = k.repeats;
    if (s.record_codes.count == 1 && --s.record_repeats > 0)
        s.record_next = 0;
    s.row = row_for(s);
    return {decode_status::key, r.length, k.codes.codes[0].ch, k.codes.codes[0].scan, key_protocol::win32};
}

// The next keystroke of a record still held.
byte_code next_of_record(key_stream& s)
{
    const byte_code c = s.record_codes.codes[s.record_next];
    if (++s.record_next == s.record_codes.count && --s.record_repeats > 0)
        s.record_next = 0;
    s.row = row_for(s);
    return c;
}

// ESC ESC on a terminal, both bytes in one read and no sequence after them:
// Alt+Esc, which the terminal sends as ESC before the Esc key's own ESC; Esc
// pressed twice comes as two reads.
decoded_key alt_esc(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    const bool alt_esc = s.timed && held >= 2 && at[0] == 0x1b && at[1] == 0x1b && s.last_read != s.start + 1 &&
                         (held > 2 ? at[2] != '[' && at[2] != 'O' : !more);
    if (alt_esc)
        return {decode_status::key, 2, 0x00, 0x01, key_protocol::esc_prefix};
    return {decode_status::not_sequence, 0, 0, 0};
}

// The family's sequences, the kitty protocol's and modifyOtherKeys' reports;
// the arrival of a modifyOtherKeys report shows that the terminal (or tmux
// with extended-keys) sends Ctrl+H as one, whatever it answered.
decoded_key family_sequence(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    const decoded_key k = decode_key(at, held, s.family, more);
    if (k.status == decode_status::key && k.protocol == key_protocol::modify_other_keys)
        s.ctrl_h_reported = true;
    return k;
}

// The keypad's strings of the entry, only where the family reads none.
decoded_key entry_keypad(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    if (s.terminfo == nullptr)
        return {decode_status::not_sequence, 0, 0, 0};
    decoded_key k = terminfo_decode(*s.terminfo, at, held, more, true);
    k.protocol = key_protocol::terminfo;
    return k;
}

using decoder_fn = decoded_key (*)(key_stream& s, const uint8_t* at, size_t held, bool more);
struct decoder_row {
    decoder_fn decode;
    bool prefix_waits; // its need_more is the answer; otherwise the decoders
                       // after it are asked, and it waits only where none reads a key
};
// The order is the precedence: a reply is never a key; a UTF-8 character
// before the single bytes it is made of; the Backspace byte as the entry
// names it; the entry's strings led by another byte than ESC, which no
// other decoder reads; its ESC strings before the family's, for a terminal
// whose keys the family reads otherwise (their longer strings do not hold
// back a key the family reads whole: cons25's F-keys CSI _ among them); the
// family's after Alt+Esc, whose ESC ESC it would read as two keys; a
// win32-input-mode record, whose final byte no family has (asked after the
// family, it costs the family's keys nothing); the entry's keypad last. A byte that none reads is a key by itself.
// clang-format off
constexpr decoder_row decoders[] = {
    // decoder              prefix waits
    {reply_at,              true},
    {utf8_character,        true},
    {backspace_by_kbs,      true},
    {entry_control_strings, true},
    {entry_strings,         false},
    {alt_esc,               true},
    {family_sequence,       true},
    {win32_record,          true},
    {entry_keypad,          true},
};
// clang-format on

// One decoder of the list asked: true when its answer is the answer.
template <size_t I>
inline bool answered(key_stream& s, const uint8_t* at, size_t held, bool more, decoded_key& answer, bool& prefix)
{
    constexpr decoder_row d = decoders[I]; // known here: the call is direct, and inlined
    const decoded_key k = d.decode(s, at, held, more);
    if (k.status == decode_status::key || k.status == decode_status::ignored ||
        (k.status == decode_status::need_more && d.prefix_waits)) {
        answer = k;
        return true;
    }
    prefix = prefix || k.status == decode_status::need_more;
    return false;
}

template <size_t... I>
decoded_key ask_in_turn(key_stream& s, const uint8_t* at, size_t held, bool more, std::index_sequence<I...>)
{
    decoded_key answer{decode_status::not_sequence, 0, 0, 0};
    bool prefix = false;
    if ((answered<I>(s, at, held, more, answer, prefix) || ...))
        return answer;
    if (prefix)
        return {decode_status::need_more, 0, 0, 0};
    return decode_key(at, 1, s.family, false); // its first byte, as itself
}

// The key at the start of what is held (need_more: a prefix of one).
decoded_key key_at(key_stream& s, const uint8_t* at, size_t held, bool more)
{
    return ask_in_turn(s, at, held, more, std::make_index_sequence<std::size(decoders)>{});
}

// Reads more after what is held, moved to the front first: it is a prefix
// shorter than the longest sequence, or a reply's last byte, so there is
// always room.
fill_result read_more(key_stream& s, fill_fn fill)
{
    const size_t held = s.end - s.start;
    if (s.start > 0) {
        s.last_read = s.last_read > s.start ? s.last_read - s.start : 0;
        std::memmove(s.bytes, s.bytes + s.start, held);
        s.start = 0;
        s.end = held;
    }
    size_t got = 0;
    const fill_result r = fill(s.bytes + s.end, key_stream_size - s.end, &got, held > 0 || s.in_reply);
    if (r == fill_result::data) {
        s.last_read = s.end;
        s.end += got;
        s.reply_later_read = s.in_reply;
    } else if (r == fill_result::ended) {
        s.ended = true;
    }
    s.bytes[s.end] = end_mark;
    s.bytes[s.end + 1] = 0x00; // the held bytes a C string, for strcspn
    s.row = row_for(s);
    return r;
}

} // namespace

keystroke next_keystroke(key_stream& s, fill_fn fill)
{
    if (s.record_next < s.record_codes.count) {
        const byte_code c = next_of_record(s);
        return {next_result::key, c.ch, c.scan};
    }
    // Where UTF-8 is read, a lead byte before a continuation byte, the most
    // frequent visit here: a character code page 437 has, or the lead byte
    // as itself, as the loop below would make of it.
    if (s.utf8 && !s.in_reply && !s.entry_led_otherwise && s.end - s.start >= 2 && s.bytes[s.start] >= 0x80) {
        const uint8_t* at = s.bytes + s.start;
        const size_t begin = s.start;
        const utf8_char u = decode_utf8_cp437(at, s.end - s.start, !s.ended);
        if (u.status == utf8_status::character) {
            s.start += u.length;
            return handed(s, begin, {u.byte, 0}, key_protocol::utf8);
        }
        if (u.status == utf8_status::not_character) {
            ++s.start;
            return handed(s, begin, single_byte_codes[at[0]], key_protocol::byte);
        }
    }
    bool resolve = false; // decode what is held as all there is
    for (;;) {
        if (s.in_reply) {
            if (go_on_with_reply(s, resolve))
                continue;
        } else if (s.end > s.start) {
            const decoded_key k = key_at(s, s.bytes + s.start, s.end - s.start, !s.ended && !resolve);
            const size_t begin = s.start;
            if (k.status == decode_status::ignored) { // a report with no PC key, or a reply begun
                s.start += k.length;
                if (s.on_arrival != nullptr && !s.in_reply) {
                    const bool unseen = k.protocol == key_protocol::win32 && s.record_quiet;
                    s.on_arrival({unseen ? arrival_kind::unseen : arrival_kind::no_key,
                                  s.bytes + begin,
                                  k.length,
                                  k.length,
                                  {},
                                  {},
                                  k.protocol,
                                  s.record});
                }
                continue;
            }
            if (k.status == decode_status::key) {
                s.start += k.length;
                return handed(s, begin, {k.ch, k.scan}, k.protocol);
            }
        } else if (s.ended) {
            return {next_result::ended, 0, 0};
        }
        const bool held = s.end > s.start;
        switch (read_more(s, fill)) {
        case fill_result::data:
            resolve = false;
            break;
        case fill_result::quiet:
            resolve = true;
            break;
        case fill_result::ended:
            break;
        case fill_result::failed:
            if (!held)
                return {next_result::failed, 0, 0};
            resolve = true; // hand out what was read; the failure comes next time
            break;
        }
    }
}

// Keystrokes out of a byte stream: bytes held between reads, decoded one key
// at a time, with a prefix resolved once the input ends or goes quiet.
#include "key_stream.h"

#include <cstring>

#include "cp437.h"

namespace {

// The row of starts_more for the stream as it is: inside a reply, every
// byte takes the general way, to be skipped.
const start_row_table* row_for(const key_stream& s)
{
    return &starts_more[s.in_reply ? nothing_read : s.utf8 ? utf8_characters : single_bytes];
}

void end_reply(key_stream& s)
{
    s.in_reply = false;
    s.starts = row_for(s);
}

} // namespace

// Kept out of line, so that the path of ordinary bytes stays short.
[[gnu::noinline]] keystroke next_keystroke_general(key_stream& s, fill_fn fill)
{
    // Where UTF-8 is read, a lead byte before a continuation byte, the most
    // frequent visit here: a character code page 437 has, or the lead byte
    // as itself, as the loop below would make of it.
    if (s.utf8 && !s.in_reply && s.end - s.start >= 2 && s.bytes[s.start] >= 0x80) {
        const uint8_t* at = s.bytes + s.start;
        const utf8_char u = decode_utf8_cp437(at, s.end - s.start, !s.ended);
        if (u.status == utf8_status::character) {
            s.start += u.length;
            return {next_result::key, u.byte, 0};
        }
        if (u.status == utf8_status::not_character) {
            ++s.start;
            return {next_result::key, single_byte_codes[at[0]].ch, single_byte_codes[at[0]].scan};
        }
    }
    bool resolve = false; // decode what is held as all there is
    for (;;) {
        size_t held = s.end - s.start;
        if (s.in_reply) {
            if (s.ended || resolve) {
                // Cut short by the end of the input or a quiet terminal:
                // what came of it is dropped (at most a DCS's last ESC is
                // held).
                s.start = s.end;
                end_reply(s);
                continue;
            }
            if (held > 0) {
                const reply_progress p = reply_continue(s.reply, s.bytes + s.start, held, s.reply_later_read);
                s.start += p.length;
                if (p.step == reply_step::ended && s.on_reply != nullptr)
                    s.on_reply(reply_of(s.reply));
                if (p.step != reply_step::going) {
                    end_reply(s);
                    continue;
                }
                held = s.end - s.start;
            }
        } else if (held > 0) {
            const uint8_t* at = s.bytes + s.start;
            const bool more = !s.ended && !resolve;
            bool reply_prefix = false;
            if (s.on_reply != nullptr && at[0] == 0x1b) {
                // A reply to a query is never a key, whenever it comes.
                size_t length = 0;
                const decode_status r = reply_start(s.reply, at, held, more, &length);
                if (r == decode_status::key) {
                    s.start += length;
                    s.in_reply = true;
                    s.reply_later_read = false;
                    s.starts = row_for(s);
                    continue;
                }
                reply_prefix = r == decode_status::need_more;
            }
            decoded_key k{reply_prefix ? decode_status::need_more : decode_status::not_sequence, 0, 0, 0};
            if (!reply_prefix && s.utf8 && at[0] >= 0x80) {
                // A character code page 437 has: one key, scan code 0, as
                // a PC gives a character that is not on its own key.
                const utf8_char u = decode_utf8_cp437(at, held, more);
                if (u.status == utf8_status::character)
                    k = {decode_status::key, u.length, u.byte, 0};
                else if (u.status == utf8_status::need_more)
                    k.status = decode_status::need_more;
            }
            if (s.timed && !reply_prefix && held >= 2 && at[0] == 0x1b && at[1] == 0x1b &&
                (held > 2 ? at[2] != '[' && at[2] != 'O' : !more) && s.last_read != s.start + 1)
                k = {decode_status::key, 2, 0x00, 0x01}; // Alt+Esc, the two bytes in one read
            if (k.status == decode_status::not_sequence)
                k = decode_key(at, held, s.family, more);
            if (k.status == decode_status::ignored) { // a report with no PC key
                s.start += k.length;
                continue;
            }
            if (k.status == decode_status::not_sequence)
                k = decode_key(at, 1, s.family, false); // its first byte, as itself
            if (k.status == decode_status::key) {
                s.start += k.length;
                return {next_result::key, k.ch, k.scan};
            }
        } else if (s.ended) {
            return {next_result::ended, 0, 0};
        }

        // Need more bytes: what is held is a prefix shorter than the longest
        // sequence or reply, so moving it to the front always leaves room.
        if (s.start > 0) {
            s.last_read = s.last_read > s.start ? s.last_read - s.start : 0;
            std::memmove(s.bytes, s.bytes + s.start, held);
            s.start = 0;
            s.end = held;
        }
        size_t got = 0;
        switch (fill(s.bytes + s.end, key_stream_size - s.end, &got, held > 0 || s.in_reply)) {
        case fill_result::data:
            s.last_read = s.end;
            s.end += got;
            s.reply_later_read = s.in_reply;
            resolve = false;
            break;
        case fill_result::quiet:
            resolve = true;
            break;
        case fill_result::ended:
            s.ended = true;
            break;
        case fill_result::failed:
            if (held == 0)
                return {next_result::failed, 0, 0};
            resolve = true; // hand out what was read; the failure comes next time
            break;
        }
        s.bytes[s.end] = end_mark;
        s.starts = row_for(s);
    }
}

// Fuzz target: the terminal key decoder on any bytes, in every family, with
// and without more to come. It must always give a key of a sane length, wait
// only for a true prefix and never read past what it was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../pc_keys/cp437.h"
#include "../pc_keys/term_keys.h"
#include "../pc_keys/term_replies.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A copy of exactly size bytes, so that a read past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    for (const term_family family :
         {term_family::xterm, term_family::linux_console, term_family::rxvt, term_family::vt220, term_family::st}) {
        const decoded_key open = decode_key(bytes.data(), size, family, true);
        const decoded_key closed = decode_key(bytes.data(), size, family, false);

        // Once nothing more can come, there is no waiting.
        check(closed.status != decode_status::need_more);
        for (const decoded_key& k : {open, closed}) {
            if (k.status == decode_status::key || k.status == decode_status::ignored)
                check(k.length >= 1 && k.length <= size && k.length <= max_sequence_length + 1);
            if (k.status == decode_status::ignored)
                check(bytes[0] == 0x1b && k.length >= 3);
            if (k.status == decode_status::not_sequence)
                check(bytes[0] == 0x1b); // only an ESC can start what is not a key
        }
        // Waiting is only for a prefix: more bytes than the longest sequence
        // are never waited on.
        if (open.status == decode_status::need_more)
            check(size <= max_sequence_length + 1);
        // A key found while more may follow is the same key once nothing does.
        if (open.status == decode_status::key || open.status == decode_status::ignored)
            check(closed.status == open.status && closed.length == open.length && closed.ch == open.ch &&
                  closed.scan == open.scan);
        // A single byte is always a key of its own.
        const decoded_key one = decode_key(bytes.data(), 1, family, false);
        check(one.status == decode_status::key && one.length == 1);
        // A key's bytes are the same key on their own, once nothing follows.
        if (open.status == decode_status::key) {
            const decoded_key alone = decode_key(bytes.data(), open.length, family, false);
            check(alone.status == decode_status::key && alone.length == open.length && alone.ch == open.ch);
        }
    }
    // Replies to queries: a start is a true prefix or a whole introducer;
    // what follows is taken to its end, or cut, never read past.
    reply_scan r{};
    size_t intro = 0;
    const decode_status start_open = reply_start(r, bytes.data(), size, true, &intro);
    const decode_status start_closed = reply_start(r, bytes.data(), size, false, &intro);
    check(start_closed != decode_status::need_more);
    if (start_open == decode_status::need_more)
        check(size < 4 && bytes[0] == 0x1b);
    if (start_closed == decode_status::key) {
        check(start_open == decode_status::key && (intro == 3 || intro == 4) && intro <= size);
        for (const bool later : {false, true}) {
            reply_scan going = r;
            const reply_progress p = reply_continue(going, bytes.data() + intro, size - intro, later);
            check(p.length <= size - intro && going.kept_length <= reply_kept_bytes);
            if (p.step == reply_step::going)
                check(p.length + 1 >= size - intro); // all, or all but a DCS's last ESC
            if (p.step == reply_step::ended) {
                check(p.length >= 1);
                (void)reply_of(going);
            }
        }
    }
    // UTF-8: the same rules, and a character is code page 437's upper half.
    const utf8_char open = decode_utf8_cp437(bytes.data(), size, true);
    const utf8_char closed = decode_utf8_cp437(bytes.data(), size, false);
    check(closed.status != utf8_status::need_more);
    if (open.status == utf8_status::need_more)
        check(size < 4);
    for (const utf8_char& u : {open, closed})
        if (u.status == utf8_status::character)
            check(u.length >= 2 && u.length <= 3 && u.length <= size && u.byte >= 0x80 &&
                  cp437_from_codepoint(cp437_codepoint(u.byte)) == u.byte);
    if (open.status == utf8_status::character)
        check(closed.status == utf8_status::character && closed.length == open.length && closed.byte == open.byte);
    return 0;
}

// Fuzz target: the whole read path over a byte stream. The input is cut into
// reads, with quiet pauses between some, as a terminal might deliver it; every
// byte must come out in exactly one keystroke, in order, or in a report with
// no PC key or a reply to a query, and the end of input must end the stream
// without a wait.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "../pc_keys/cp437.h"
#include "../pc_keys/key_stream.h"
#include "../pc_keys/term_win32.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The first bytes steer the cutting; the rest is the stream.
const uint8_t* stream;
size_t stream_size;
size_t stream_at;
const uint8_t* plan;
size_t plan_size;
size_t plan_at;
size_t quiet_in_a_row;

fill_result fuzz_fill(uint8_t* into, size_t room, size_t* got, bool rest_of_key)
{
    check(room > 0);
    if (stream_at == stream_size)
        return fill_result::ended;
    const uint8_t step = plan_size > 0 ? plan[plan_at++ % plan_size] : 0xff;
    if (rest_of_key && (step & 0x80) != 0 && quiet_in_a_row == 0) {
        ++quiet_in_a_row; // the terminal goes quiet inside a sequence
        return fill_result::quiet;
    }
    quiet_in_a_row = 0;
    size_t n = (step & 0x3f) + 1U;
    n = n < room ? n : room;
    n = n < stream_size - stream_at ? n : stream_size - stream_at;
    std::memcpy(into, stream + stream_at, n);
    stream_at += n;
    *got = n;
    return fill_result::data;
}

key_stream s;
size_t replies;

// A terminfo entry's strings unlike any family's: cons25's F1 and F2, Sun's
// F3, a console's back tab, a VT52's Up, and a keypad string.
terminfo_keys entry_keys()
{
    terminfo_keys t{};
    const std::pair<const char*, const char*> caps[] = {{"kf1", "\x1b[M"},
                                                        {"kf2", "\x1b[N"},
                                                        {"kf3", "\x1b[226z"},
                                                        {"kcbt", "\x1b\t"},
                                                        {"kcuu1", "\x1b"
                                                                  "A"},
                                                        {"ka1", "\x1b[9z"}};
    for (const auto& [name, value] : caps)
        terminfo_add(t, name, reinterpret_cast<const uint8_t*>(value), std::strlen(value), true);
    return t;
}
const terminfo_keys entry = entry_keys();

void count_reply(const reply_report&) { ++replies; }

// What a watcher was handed: the last key's bytes and code, and how many
// keys since the stream's last keystroke.
uint8_t arrived_bytes[max_record_length + 8]; // a malformed record is the longest arrival
size_t arrived_length;
byte_code arrived_code;
size_t key_arrivals;

void watch(const arrival& a)
{
    check(a.bytes != nullptr && a.length <= a.total);
    if (a.kind == arrival_kind::reply) {
        check(a.length <= reply_kept_bytes && a.total >= 3);
        return;
    }
    check(a.length >= 1 && a.length == a.total && a.length <= sizeof arrived_bytes);
    check(a.bytes >= s.bytes && a.bytes + a.length <= s.bytes + s.start);
    if (a.kind == arrival_kind::key) {
        std::memcpy(arrived_bytes, a.bytes, a.length);
        arrived_length = a.length;
        arrived_code = a.code;
        ++key_arrivals;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t plan_length = data[0] % 16;
    if (plan_length + 1 > size)
        return 0;
    plan = data + 1;
    plan_size = plan_length;
    plan_at = 0;
    stream = data + 1 + plan_length;
    stream_size = size - 1 - plan_length;
    stream_at = 0;
    quiet_in_a_row = 0;

    s = key_stream{};
    s.family = static_cast<term_family>(data[0] / 16 % term_family_count); // every family, UTF-8 or not
    s.utf8 = (data[0] & 0x40) != 0;
    s.timed = (data[0] & 0x01) != 0;                            // a terminal's reads
    s.on_reply = (data[0] & 0x02) != 0 ? count_reply : nullptr; // replies expected
    s.backspace_is_del = (data[0] & 0x04) != 0;                 // DEL is Backspace
    s.ctrl_h_reported = (data[0] & 0x08) != 0;                  // and BS Ctrl+Backspace
    // Watched where the plan says (its first step's bit 6): every byte the
    // general way, each key's bytes handed to the watcher as well.
    const bool watched = plan_size > 0 && (plan[0] & 0x40) != 0;
    s.terminfo = plan_size > 0 && (plan[0] & 0x20) != 0 ? &entry : nullptr; // and read by an entry
    s.on_arrival = watched ? watch : nullptr;
    key_arrivals = 0;
    replies = 0;
    size_t handed_out = 0;
    size_t keys = 0;
    // Ordinary keys taken in runs where the plan says (bit 4), as the display
    // takes them from a file, up to a q.
    const bool in_runs = plan_size > 0 && (plan[0] & 0x10) != 0;
    for (;;) {
        if (in_runs) {
            const uint8_t* run = nullptr;
            const size_t n = take_ordinary_keys(s, &run, 'q');
            check(run == s.bytes + s.start - n && std::memcmp(run, stream + handed_out, n) == 0);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t b = run[i];
                check(b != 0x00 && b != 0x1b && b != 'q' && !watched);
                check(!(s.backspace_is_del && (b == 0x7f || b == 0x08)));
                const bool lead = std::memchr(cp437_lead_bytes, b, sizeof cp437_lead_bytes) != nullptr;
                check(!(s.utf8 && lead && run[i + 1] >> 6 == 0x80 >> 6)); // the byte after it is held
            }
            handed_out += n;
            keys += n;
        }
        const size_t start_before = s.start;
        const size_t end_before = s.end;
        // A win32-input-mode record's keystrokes after its first (a
        // character's further UTF-8 bytes, a repeat count) take no byte.
        const bool of_a_record = s.record_next < s.record_codes.count;
        const keystroke k = next_keystroke(s, fuzz_fill);
        if (k.result == next_result::ended)
            break;
        check(k.result == next_result::key);
        if (of_a_record) {
            check(s.start == start_before && s.end == end_before && key_arrivals == 0);
            continue;
        }
        ++keys;
        check(keys <= stream_size); // every other key takes at least one byte
        // The bytes it took: those held before it, less those held after,
        // plus what was read on the way (the held bytes moved to the front).
        const size_t held_before = end_before - start_before;
        const size_t read = stream_at - handed_out - held_before;
        const size_t held_after = s.end - s.start;
        const size_t took = held_before + read - held_after;
        // At least its own byte; more when reports with no PC key (taken
        // and not shown) came before it.
        check(took >= 1);
        check(s.end <= key_stream_size && s.start <= s.end);
        handed_out += took;
        // A key of one byte other than ESC is that byte.
        const uint8_t* key = stream + handed_out - took;
        const bool swapped = s.backspace_is_del && (key[0] == 0x7f || (key[0] == 0x08 && s.ctrl_h_reported));
        if (took == 1 && key[0] != 0x1b && key[0] != 0x00)
            check(k.ch == (swapped ? key[0] ^ 0x77 : key[0])); // 0x7F and 0x08 change places
        // Watched, the key's own bytes, the last it took, and its code.
        if (watched) {
            check(key_arrivals == 1);
            key_arrivals = 0;
            check(arrived_length <= took && arrived_code.ch == k.ch && arrived_code.scan == k.scan);
            check(std::memcmp(arrived_bytes, stream + handed_out - arrived_length, arrived_length) == 0);
        }
        // A key that starts with a byte from 0x80 up is a UTF-8 character
        // of code page 437, whole, or that byte alone.
        if (key[0] >= 0x80) {
            const utf8_char u = decode_utf8_cp437(key, took, false);
            check(took == 1 ||
                  (s.utf8 && u.status == utf8_status::character && u.length == took && u.byte == k.ch && k.scan == 0));
        }
    }
    // Everything was read, and nothing is held: the bytes after the last
    // key were reports with no PC key, or replies.
    check(replies <= stream_size / 3);
    check(stream_at == stream_size);
    check(s.start == s.end);
    check(handed_out <= stream_size);
    return 0;
}

// The key display loop: an ordinary keystroke as its character code and the
// character itself, an extended one (prefix 0x00) as its scan code times 256.
#include "key_display.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "../console/console_output.h"
#include "../console/key_reader.h"
#include "../platform/kbd_arrival.h"
#include "arrival_text.h"

namespace {

// Reads that fail one after another before the display gives up, so that a
// keyboard that fails on every read is not shown without end.
constexpr int max_failed_reads = 10;

constexpr uint16_t key_q = 0x0071;

// What the loop prints for a key, known ahead for every byte: an ordinary
// key's "0x%04x (%c)" with its character code, an extended key's "0x%04x"
// with its scan code times 256; and an ordinary key's whole line, "\nKey: "
// and its code, for a run of them into a file or pipe.
constexpr wire_text key_intro = wire_text_of("\nKey: ", 6);
enum class table : uint8_t { ordinary_codes, extended_codes, ordinary_lines };
constexpr std::array<wire_text, 256> build_table(table which)
{
    constexpr char hex[] = "0123456789abcdef";
    std::array<wire_text, 256> t{};
    for (size_t b = 0; b < 256; ++b) {
        const char h = hex[b >> 4];
        const char l = hex[b & 0xf];
        const char line[] = {'\n', 'K', 'e', 'y', ':', ' ', '0', 'x', '0', '0', h, l, ' ', '(', static_cast<char>(b),
                             ')'};
        const char scan[] = {'0', 'x', h, l, '0', '0'};
        switch (which) {
        case table::ordinary_codes:
            t[b] = wire_text_of(line + key_intro.text_length, sizeof line - key_intro.text_length);
            break;
        case table::extended_codes:
            t[b] = wire_text_of(scan, sizeof scan);
            break;
        case table::ordinary_lines:
            t[b] = wire_text_of(line, sizeof line);
            break;
        }
    }
    return t;
}
constexpr std::array<wire_text, 256> ordinary_codes = build_table(table::ordinary_codes);
constexpr std::array<wire_text, 256> extended_codes = build_table(table::extended_codes);
constexpr std::array<wire_text, 256> ordinary_lines = build_table(table::ordinary_lines);
constexpr size_t ordinary_line_length = ordinary_lines[0].text_length; // and every other's, as checked below
static_assert(ordinary_codes['a'].wire[4] == '6' && ordinary_codes['a'].text_length == 10 &&
              ordinary_codes['\n'].wire_length == 11 && extended_codes[0x3b].wire[3] == 'b' &&
              extended_codes[0x3b].text_length == 6 && ordinary_lines['\n'].wire_length == 18 &&
              ordinary_line_length == 16);
constexpr bool lines_of_one_length()
{
    for (const wire_text& line : ordinary_lines)
        if (line.text_length != ordinary_line_length)
            return false;
    return true;
}
static_assert(lines_of_one_length(), "a run's lines are of one length");

// The last key's arrival, shown beside its line; what gave no key is shown
// at once, on a line of its own.
kbd_arrival key_arrival;
uint8_t key_arrival_bytes[reply_kept_bytes];
bool key_arrived = false;

void show_arrival_text(const kbd_arrival& a, size_t column)
{
    char text[512];
    size_t n = 0;
    do
        text[n++] = ' ';
    while (n < column);
    n += arrival_text(a, text + n, sizeof text - n);
    (void)console_text(text, n);
}

// The control bytes a terminal acts on rather than draws (BEL, BS, TAB,
// LF, CR): with arrivals shown beside the line, such a key is named, so that
// its line holds together.
bool moves_the_cursor(uint16_t key_value)
{
    return key_value == 0x07 || key_value == 0x08 || key_value == 0x09 || key_value == 0x0a || key_value == 0x0d;
}

int print_control_by_name(uint16_t key_value)
{
    const char* name = control_name(static_cast<uint8_t>(key_value));
    const size_t n = std::strlen(name);
    const int code = console_print<"0x%04x (">(key_value);
    const int text = console_text(name, n);
    const int end = console_print<")">();
    return code < 0 || text < 0 || end < 0 ? -1 : code + text + end;
}

// What the terminal's answers said (--probe's report), shown once: after
// the answer that ends them, or before the first key if that comes first;
// each line of it on a line of its own, where what arrived starts.
bool found_wanted = false; // under -v, not --json
bool found_shown = false;

void show_found()
{
    found_shown = true;
    char report[2048];
    const size_t n = kbd_found(report, sizeof report);
    for (size_t at = 0; at < n;) {
        const char* line = report + at;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', n - at));
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : n - at;
        char text[2048 + arrival_column + 1];
        text[0] = '\n';
        std::memset(text + 1, ' ', arrival_column);
        std::memcpy(text + 1 + arrival_column, line, length);
        (void)console_text(text, 1 + arrival_column + length);
        at += length + 1;
    }
}

void on_arrival(const kbd_arrival& a)
{
    if (a.kind == arrival_kind::unseen)
        return; // as a console shows it: nothing
    if (a.kind != arrival_kind::key) {
        (void)console_text("\n", 1);
        show_arrival_text(a, arrival_column);
        if (a.kind == arrival_kind::reply && found_wanted && !found_shown && !kbd_answers_awaited())
            show_found();
        return;
    }
    if (found_wanted && !found_shown)
        show_found();
    key_arrival = a;
    key_arrival.length = a.length < sizeof key_arrival_bytes ? a.length : sizeof key_arrival_bytes;
    if (a.bytes != nullptr)
        std::memcpy(key_arrival_bytes, a.bytes, key_arrival.length);
    key_arrival.bytes = key_arrival_bytes;
    key_arrived = true;
}

// --json: each arrival an object on a line of its own, its time since the
// start beside it.
std::chrono::steady_clock::time_point json_start;

void show_json(arrival_kind kind, byte_code code, const kbd_arrival* a)
{
    char text[1024];
    const auto since = std::chrono::steady_clock::now() - json_start;
    const auto us = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    const size_t n = arrival_json(kind, code, a, us, text, sizeof text - 1);
    if (n == 0)
        return;
    text[n] = '\n';
    (void)console_text(text, n + 1);
}

void on_json_arrival(const kbd_arrival& a)
{
    if (a.kind != arrival_kind::key) {
        show_json(a.kind, {}, &a);
        return;
    }
    on_arrival(a); // kept for the keystroke's object
}

} // namespace

int run_key_json(bool stop_at_q)
{
    json_start = std::chrono::steady_clock::now();
    kbd_watch_arrivals(on_json_arrival);
    int failed_reads = 0;
    for (;;) {
        const int first = read_key_byte();
        if (first == key_input_ended)
            break;
        if (first < 0) {
            if (++failed_reads == max_failed_reads)
                return -1;
            continue;
        }
        failed_reads = 0;
        byte_code code{static_cast<uint8_t>(first), 0};
        // An extended key's prefix: its scan code follows, one keystroke.
        if (first == 0x00 || (first == 0xe0 && pending_scan_code != 0)) {
            const int second = read_key_byte();
            if (second >= 0)
                code.scan = static_cast<uint8_t>(second);
        }
        if (key_arrived) {
            key_arrived = false;
            code = key_arrival.code; // this keystroke's, its scan code too, which the byte alone does not give
            show_json(arrival_kind::key, code, &key_arrival);
        } else {
            show_json(arrival_kind::key, code, nullptr);
        }
        if (console_failed()) [[unlikely]]
            return -1;
        if (stop_at_q && code.ch == 'q')
            break;
    }
    return 0;
}

int run_key_display(bool show_arrivals, bool stop_at_q)
{
    const uint16_t stop_key = stop_at_q ? key_q : 0x0100;              // no ordinary key's value
    const auto run_stop = static_cast<uint8_t>(stop_at_q ? key_q : 0); // NUL ends a run anyway
    if (show_arrivals)
        kbd_watch_arrivals(on_arrival);
    found_wanted = show_arrivals;
    found_shown = false;
    int printed = console_print<"Produces hex scancodes; press any keys, 'q' to exit.">();
    int failed_reads = 0;
    for (;;) {
        if (!show_arrivals && console_fills_blocks()) {
            // A pipe's or file's ordinary keys already read, up to q: their
            // lines a run at a time. The key after them (q, a key that is no
            // single byte, or the first of the next read) goes the way below.
            const uint8_t* keys = nullptr;
            const size_t n = read_ordinary_keys(&keys, run_stop);
            if (n > 0) {
                const int put = console_put_each(ordinary_lines.data(), ordinary_line_length, keys, n);
                if (put < 0 || console_failed()) [[unlikely]]
                    return -1;
                printed = put - key_intro.text_length; // the last code's, as key by key
                failed_reads = 0;
            }
        }
        const int first = read_key_byte();
        if (first == key_input_ended)
            break;
        bool failed = first < 0;
        uint16_t key_value = failed ? 0xffff : static_cast<uint16_t>(first);
        bool ended = false;
        if (key_value == 0) {
            // 0x00 is the extended prefix: the scan code follows.
            const int second = read_key_byte();
            if (second == key_input_ended)
                ended = true; // the input ended inside the keystroke: show the prefix alone
            else {
                failed = second < 0;
                key_value = static_cast<uint16_t>((second & 0xff) << 8);
            }
        }

        console_put(key_intro);
        if ((key_value & 0xff00) != 0) [[unlikely]] { // most keys are ordinary ones
            if ((key_value & 0xff) == 0)
                printed = console_put(extended_codes[key_value >> 8]);
            else
                printed = console_print<"0x%04x">(key_value); // 0xffff, a failed read
        } else if (show_arrivals && moves_the_cursor(key_value)) [[unlikely]] {
            printed = print_control_by_name(key_value);
        } else {
            printed = console_put(ordinary_codes[key_value]);
        }
        if (key_arrived) [[unlikely]] {
            key_arrived = false;
            const size_t shown = 5 + (printed > 0 ? static_cast<size_t>(printed) : 0); // "Key: " and the code
            show_arrival_text(key_arrival, arrival_column > shown ? arrival_column - shown : 1);
        }

        if (key_value == stop_key || ended)
            break;
        if (console_failed()) [[unlikely]] // nothing can be shown any more: ended, as cat ends
            return -1;
        if (!failed) [[likely]]
            failed_reads = 0;
        else if (++failed_reads == max_failed_reads)
            return -1;
    }
    return printed;
}

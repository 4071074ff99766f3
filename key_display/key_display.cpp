// The key display loop: an ordinary keystroke as its character code and the
// character itself, an extended one (prefix 0x00) as its scan code times 256.
#include "key_display.h"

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

void on_arrival(const kbd_arrival& a)
{
    if (a.kind != arrival_kind::key) {
        (void)console_text("\n", 1);
        show_arrival_text(a, arrival_column);
        return;
    }
    key_arrival = a;
    key_arrival.length = a.length < sizeof key_arrival_bytes ? a.length : sizeof key_arrival_bytes;
    if (a.bytes != nullptr)
        std::memcpy(key_arrival_bytes, a.bytes, key_arrival.length);
    key_arrival.bytes = key_arrival_bytes;
    key_arrived = true;
}

} // namespace

int run_key_display(bool show_arrivals)
{
    if (show_arrivals)
        kbd_watch_arrivals(on_arrival);
    int printed = console_print<"Produces hex scancodes; press any keys, 'q' to exit.">();
    int failed_reads = 0;
    for (;;) {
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

        console_print<"\nKey: ">();
        if ((key_value & 0xff00) != 0) [[unlikely]] // most keys are ordinary ones
            printed = console_print<"0x%04x">(key_value);
        else if (show_arrivals && moves_the_cursor(key_value)) [[unlikely]]
            printed = print_control_by_name(key_value);
        else
            printed = console_print<"0x%04x (%c)">(key_value, key_value);
        if (key_arrived) [[unlikely]] {
            key_arrived = false;
            const size_t shown = 5 + (printed > 0 ? static_cast<size_t>(printed) : 0); // "Key: " and the code
            show_arrival_text(key_arrival, arrival_column > shown ? arrival_column - shown : 1);
        }

        if (key_value == key_q || ended)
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

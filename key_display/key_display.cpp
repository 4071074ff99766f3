// The key display loop: an ordinary keystroke as its character code and the
// character itself, an extended one (prefix 0x00) as its scan code times 256.
#include "key_display.h"

#include <cstdint>

#include "../console/console_output.h"
#include "../console/key_reader.h"

namespace {

// Reads that fail one after another before the display gives up, so that a
// keyboard that fails on every read is not shown without end.
constexpr int max_failed_reads = 10;

constexpr uint16_t key_q = 0x0071;

} // namespace

int run_key_display()
{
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
        else
            printed = console_print<"0x%04x (%c)">(key_value, key_value);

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

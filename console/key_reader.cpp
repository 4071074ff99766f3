// The keyboard a byte at a time, with the wait always made with the terminal's
// own handling of the signal keys in force.
#include "key_reader.h"

#include "../platform/dos.h"

uint8_t pending_scan_code = 0;

namespace key_reader_detail {
input_kind input = input_kind::unknown;
} // namespace key_reader_detail

using key_reader_detail::input;
using key_reader_detail::input_kind;
using key_reader_detail::key_byte_of;

namespace {

// Borrow ASCII mode for the wait, so that Ctrl+C ends it, and give binary
// mode back afterwards, whatever the wait brought.
[[gnu::noinline]] int read_in_ascii_mode(KBDINFO& info)
{
    info.fsMask = KEYBOARD_ASCII_MODE;
    if (KbdSetStatus(&info, 0) != NO_ERROR)
        return -1;
    KBDKEYINFO key{};
    const uint16_t waited = KbdCharIn(&key, IO_WAIT, 0);
    info.fsMask = KEYBOARD_BINARY_MODE;
    const uint16_t restored = KbdSetStatus(&info, 0);
    return key_byte_of(waited, restored, key);
}

// Standard input that is no device has no signal keys: its status is ASCII
// mode whatever is set, so it needs asking only once.
input_kind kind_of_input()
{
    uint16_t type = HANDTYPE_FILE;
    uint16_t attr = 0;
    if (DosQHandType(0, &type, &attr) != NO_ERROR)
        return input_kind::device; // asked before every wait, as a keyboard is
    return type == HANDTYPE_DEVICE ? input_kind::device : input_kind::stream;
}

} // namespace

int key_reader_detail::read_key_byte_general()
{
    if (pending_scan_code != 0) {
        const int held = pending_scan_code;
        pending_scan_code = 0;
        return held;
    }
    if (input == input_kind::unknown) {
        input = kind_of_input();
    }

    KBDINFO info{};
    info.cb = sizeof info;
    if (KbdGetStatus(&info, 0) != NO_ERROR)
        return -1;
    if ((info.fsMask & KEYBOARD_BINARY_MODE) != 0)
        return read_in_ascii_mode(info);

    KBDKEYINFO key{};
    const uint16_t waited = KbdCharIn(&key, IO_WAIT, 0);
    return key_byte_of(waited, NO_ERROR, key);
}

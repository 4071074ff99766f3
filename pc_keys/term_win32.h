// win32-input-mode: the key event records that a terminal sends under
// DECSET 9001 (Windows Terminal, ConPTY, xterm.js), read into the console's
// record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console_keys.h"

enum class win32_parse : uint8_t {
    record,       // a whole record of length bytes
    malformed,    // a whole CSI ... _ of length bytes whose fields no record has,
                  // or longer than a record can be (zeros before a field)
    need_more,    // CSI and digits and ';' to the end of b: a record's start
    not_sequence, // not a record
};

// The longest run of a record's bytes that is waited for: CSI ... _ up to
// this long is a record, whole or malformed. A record with every field at
// its largest is 30 bytes; one longer than max_sequence_length is malformed.
// Twice that bounds what one arrival shows.
constexpr size_t max_record_length = 64;
static_assert(max_record_length <= 255, "a record's length fits its result");

struct win32_result {
    win32_parse status;
    uint8_t length;
    console_record record;
};

// The record at the start of b[0, n):
//   CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _
// in decimal: the virtual key, the set-1 scan code, the UTF-16 unit, key down
// (1) or up (0), the control key state and the repeat count; a field left out
// is 0, but the repeat count 1.
win32_result parse_win32_record(const uint8_t* b, size_t n);

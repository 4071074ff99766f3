// What came in for each keystroke, and what came that gave none: the bytes of
// a terminal, pipe or file, or the key event of a Windows console.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../pc_keys/console_keys.h"
#include "../pc_keys/key_alike.h"
#include "../pc_keys/key_stream.h"

// A Linux console's key event, read in its raw keyboard mode.
struct keycode_event {
    uint16_t keycode; // Linux keycode
    uint16_t scan;    // its set-1 scan code, 0 for none
    bool enhanced;    // behind the E0 prefix
};

struct kbd_arrival {
    arrival_kind kind;
    byte_code code; // the keystroke's PC code (kind key)
    // From a byte stream: its bytes (the first of a long reply), and the
    // family that read them.
    bool from_bytes;
    const uint8_t* bytes;
    size_t length;
    size_t total;
    term_family family;
    key_protocol protocol; // what read them
    reply_report reply;
    // From a console.
    console_event event;
    // From a Linux console's raw keyboard.
    bool from_keycode;
    keycode_event keycode;
    // From a byte stream: what the terminal sent keys in, as far as known
    // when they came, for the keys whose bytes are another key's too.
    key_encoding encoding{};
};

using kbd_arrival_fn = void (*)(const kbd_arrival& a);

// Hands every arrival to fn from now on; set before the first keyboard call.
// Where nothing watches, nothing is recorded and the keys go the short way.
void kbd_watch_arrivals(kbd_arrival_fn fn);

// The text shown beside a keystroke under --verbose: the PC key's name, and
// what arrived for it, as bytes or as a console's key event.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../platform/kbd_arrival.h"

// Column where the text starts, after "Key: 0x%04x (%c)" and a space or more.
constexpr size_t arrival_column = 18;

// The ASCII name of a control byte (00..1F): "ESC", "CR".
const char* control_name(uint8_t b);

// What a arrived as, written to out[0, room) with a NUL: the key's name
// padded to a column, how it came, and its bytes readable and in hex
// ("F1              xterm sequence: ESC O P = 1b 4f 50"), and the other keys
// that send those bytes ("; also Ctrl+I, Ctrl+Tab"); an arrival with
// no key is named by what it was ("(no PC key)", "(reply)"). The length
// written.
size_t arrival_text(const kbd_arrival& a, char* out, size_t room);

// One arrival as a JSON object, for --json, written to out[0, room) with a
// NUL; the length written, 0 where it did not fit. microseconds: since the
// start. A key (a keystroke: code, with arrival a or none, null) is
//   {"us":1234,"kind":"key","lines":["0x00e0","0x0048"],"char":224,"scan":72,
//    "name":"Up","alike":["Keypad Up"],"protocol":"xterm sequence","bytes":"1b5b41"}
// with the lines keyhex shows for it and the other keys that send its bytes
// (as -v names them after "also"); a report with no PC key is "no key", a
// key event record that is no keystroke and that -v does not show (a key
// going up, half a character) "event",
// a terminal's answer "reply" with the query it answers ("reply":"DA1") and
// its whole length ("total") where only its first bytes were kept. A console's
// key event comes as "event":{"scan":..,"enhanced":..,"virtual_key":..,
// "state":..,"character":..,"down":..}, a Linux keycode as
// "event":{"keycode":..,"scan":..,"enhanced":..}.
size_t arrival_json(arrival_kind kind, byte_code code, const kbd_arrival* a, uint64_t microseconds, char* out,
                    size_t room);

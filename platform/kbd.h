// Keyboard calls, records and flags of the PC system keyhex first ran on,
// carried over to standard input on POSIX: a terminal, a pipe or a file.
#pragma once

#include <cstddef>
#include <cstdint>

using HKBD = uint16_t;

// Keyboard status; cb must be sizeof(KBDINFO) when the status is read.
struct KBDINFO {
    uint16_t cb;
    uint16_t fsMask;       // mode flags, KEYBOARD_*
    uint16_t chTurnAround; // passed through unchanged
    uint16_t fsInterim;    // passed through unchanged
    uint16_t fsState;      // passed through unchanged
};
static_assert(sizeof(KBDINFO) == 10);

// One keystroke.
struct KBDKEYINFO {
    uint8_t chChar; // character code; 0x00 or 0xE0 for an extended key
    uint8_t chScan; // scan code
    uint8_t fbStatus;
    uint8_t bNlsShift;
    uint16_t fsState;
    uint32_t time;
};

// Binary mode: control keys are bytes like any other (ISIG off).
constexpr uint16_t KEYBOARD_BINARY_MODE = 0x0004;
// ASCII mode: the terminal acts on Ctrl+C, Ctrl+\ and Ctrl+Z itself (ISIG on).
constexpr uint16_t KEYBOARD_ASCII_MODE = 0x0008;

constexpr uint16_t IO_WAIT = 0;
constexpr uint16_t NO_ERROR = 0;

// Failures are errno values. Standard input, unlike a keyboard, can end: a
// pipe or file used up, a terminal hung up.
constexpr uint16_t kbd_input_ended = 0xffff;

uint16_t KbdGetStatus(KBDINFO* info, HKBD hkbd);
uint16_t KbdSetStatus(KBDINFO* info, HKBD hkbd);
uint16_t KbdCharIn(KBDKEYINFO* key, uint16_t wait, HKBD hkbd);

// keyhex's own: a pipe's or file's ordinary keystrokes already read, as
// KbdCharIn would give them one by one, up to the first stop: *keys points
// at their character codes, which stay valid until the next call. 0 when
// there are none, on a keyboard, and before the first read.
size_t kbd_take_ordinary_keys(const uint8_t** keys, uint8_t stop);

// keyhex's own: what a terminal is asked for (key_modes' ask_ bits: keypad
// transmit mode and the key protocols), set before kbd_take_device. A
// console is asked nothing.
void kbd_ask(uint8_t asks);

// keyhex's own: the device keys come from (a terminal, a console) put in the
// state keyhex reads it in now, before anything is shown, so that no key
// typed meanwhile is echoed or edited by the device's line mode. A failure
// here is reported by the first keyboard call, which tries again.
void kbd_take_device();

// keyhex's own, for --probe: the terminal's answers read until the
// negotiation is over (at most a second and a half; keys typed meanwhile
// are dropped), and the report of what it found written to out[0, room).
size_t kbd_probe(char* out, size_t room);

// keyhex's own, for -v: whether a terminal's answers to keyhex's queries are
// still to come, and --probe's report of what it found so far written to
// out[0, room) (nothing where standard input is no terminal, and on a
// Windows console, which is asked nothing).
bool kbd_answers_awaited();
size_t kbd_found(char* out, size_t room);

// keyhex's own: whether standard input is a regular file with bytes not yet
// handed out as keys (a captured file cut short at q).
bool kbd_file_input_left();

// The errno of the last keyboard call that failed, for the message at exit.
int kbd_last_error();

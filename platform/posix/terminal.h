// The terminal on standard input: the input state keyhex reads it in, the
// signals that must give it back, and the one function that gives it back.
#pragma once

#include <cstdint>

#include "../../pc_keys/key_stream.h"
#include "../../pc_keys/term_replies.h"
#include "../restore.h"

// True when standard input is a terminal; asked once.
bool terminal_is_tty();

// Puts the terminal into the state keyhex reads in: unechoed, a byte at a
// time, Enter as CR, Ctrl+V and Ctrl+O as bytes, output bytes as written, the
// signal keys (ISIG) as found. Kept until the process ends; later calls do
// nothing. 0 or an errno.
int terminal_enter();

// Whether the terminal's own handling of the signal keys (ISIG) is on, as the
// terminal says now. 0 or an errno.
int terminal_signal_keys(bool* on);

// Turns the terminal's handling of the signal keys on or off. 0 or an errno.
int terminal_set_signal_keys(bool on);

// Whether a read of the terminal that gave nothing (err 0) or failed with err
// means the terminal hung up: then, on the controlling terminal, the process
// ends of SIGHUP at once, as the kernel's SIGHUP, which may come after the
// read, would end it; true when SIGHUP is ignored or the terminal is not the
// controlling one, for the input has ended.
bool terminal_hung_up(int err);

// Whether the terminal was asked about its key modes: at the first read, on a
// terminal whose output is itself or a regular file, keyhex asks for the
// kitty keyboard protocol (else, where the terminal names itself as having
// it, xterm's modifyOtherKeys) and sets keypad transmit mode. The replies
// come in with the keys, whenever they come, and go to terminal_reply.
bool terminal_asked();
// Whether the terminal said xterm's modifyOtherKeys level 2 is in force:
// Ctrl+H then comes as a report.
bool terminal_reports_ctrl_h();
// Whether the terminal named itself as one that sends the keypad's SS3 forms
// with Num Lock off (its DA2), though TERM names xterm.
bool terminal_sends_keypad_with_num_lock_off();
void terminal_reply(const reply_report& reply);

// The signal that key ch stands for while the terminal's signal keys are on
// (its VINTR, VQUIT or VSUSP character), or 0. A key protocol reports these
// keys as sequences, which the terminal no longer acts on itself.
int terminal_signal_of(uint8_t ch);

// The key stream that reads the terminal, whose bytes held the way out
// looks through for answers still to come.
void terminal_reading(const key_stream* s);

// What --probe tells: the terminal, the layers, what was asked and
// granted, and what follows (key_modes_report).
size_t terminal_probe_report(char* out, size_t room);

// The console's raw keyboard ended from outside: the terminal back in the
// state keyhex reads any terminal in (the signal keys, Enter as found), and
// bytes[0, n), read as keycodes, kept to be read again as the console's.
void terminal_keyboard_lost(const uint8_t* bytes, size_t n);

// Bytes read from the terminal while its last answers were awaited before
// a stop, to be read again; how many were copied to into.
size_t terminal_take_stashed(uint8_t* into, size_t room);

// The terminal on standard input: the input state keyhex reads it in, the
// signals that must give it back, and the one function that gives it back.
#pragma once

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

// Puts the terminal back exactly as it was found. Safe in a signal handler;
// every way out of the process comes through here.
void terminal_restore();

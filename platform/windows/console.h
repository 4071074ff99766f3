// The console on standard input: whether there is one, the input mode keyhex
// reads it in, and the mode it was found in, given back on every way out.
#pragma once

#include "win32.h"

// True when standard input is a console; asked once.
bool console_is_input();

// The console's input handle; valid once console_is_input() is true.
HANDLE console_input();

// Puts the console into the mode keyhex reads in: no line editing, no echo,
// key events only, none as VT sequences; Ctrl+C processing as found. Kept
// until the process ends; later calls do nothing. 0 or an errno.
int console_enter();

// Whether the console acts on Ctrl+C itself (ENABLE_PROCESSED_INPUT), and
// turning that on or off. 0 or an errno.
int console_processed(bool* on);
int console_set_processed(bool on);

// Waits until the console has input, or a Ctrl+C or Ctrl+Break came, which
// ends the process as a console does: the mode given back, exit status
// STATUS_CONTROL_C_EXIT. 0 or an errno.
int console_wait_for_input();
[[noreturn]] void console_interrupt();

// A Win32 error code as the errno keyhex reports failures with.
int errno_of_win32(DWORD error);

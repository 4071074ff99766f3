// A Linux virtual console's own keyboard: the kernel's raw keyboard mode
// (K_MEDIUMRAW), the console's keymap, its lock state, and a watchdog that
// gives them back however keyhex ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <termios.h>

#include "../../pc_keys/vt_keys.h"

// Takes the keyboard of the virtual console on fd, if fd is one and it may
// (KDGKBMODE answers on a console only; another session's console refuses
// KDSKBMODE): its keymap read, the keys typed ahead read into
// typeahead[0, room) (*got bytes, as the console sent them), the raw mode
// set. fd must already be out of line mode, so that what was typed ahead
// can be read. raw_state is the terminal state keyhex reads keycodes in, set
// here before the raw mode, which the watchdog gives back as found where it
// is still in force when keyhex is gone. False where it cannot be had, with
// the terminal state as fd had it; the keys typed ahead, if read, are in
// typeahead all the same.
bool vt_take(int fd, const struct termios& found, const struct termios& raw_state, uint8_t* typeahead, size_t room,
             size_t* got);

// Whether the raw keyboard is in force.
bool vt_taken();

// Whether it still is, as the console says now: false once the mode was
// changed from outside (Alt+SysRq+R), after which vt_taken is false too and
// the console's bytes are read as on any terminal.
bool vt_still_raw();

// The keyboard mode and the locks given back as found; async-signal-safe.
// A later vt_take_again takes them again (after a stop).
void vt_give_back();
void vt_take_again();

// The keymap read at the start, and the keyboard's state, for the reader.
const vt_keymap& vt_map();
vt_key_state& vt_state();

// Shows the locks in s on the keyboard's LEDs (KDSKBLED).
void vt_show_locks(uint8_t locks);

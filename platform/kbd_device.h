// What the keyboard status calls need of the device that keys come from on
// each system: a terminal on POSIX, a console on Windows.
#pragma once

#include <cstdint>

// True when standard input is that device; false for a pipe or a file.
bool kbd_device_present();

// Puts the device into the state keyhex reads in; later calls do nothing.
// 0 or an errno.
int kbd_device_enter();

// Whether the device acts on the signal keys (Ctrl+C...) itself, and turning
// that on or off. 0 or an errno.
int kbd_device_signal_keys(bool* on);
int kbd_device_set_signal_keys(bool on);

// Keeps err as the last keyboard error (kbd_last_error), the same on both
// systems (kbd_status.cpp); the value that the failing call returns.
uint16_t kbd_failed(int err);

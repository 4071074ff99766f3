// Giving back what keyhex changed on the device it reads keys from: a
// terminal's input state and key modes, or a console's input mode.
#pragma once

// Puts the device back exactly as it was found. Safe in a signal handler;
// every way out of the process comes through here.
void terminal_restore();

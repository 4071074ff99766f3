// The terminal's keypad transmit mode strings, from its terminfo entry.
#pragma once

#include <cstddef>

// smkx and rmkx of the terminal that TERM names, for the terminal on fd; each
// copied with its length, or left empty (length 0) when the entry lacks it or
// it does not fit in room bytes.
void keypad_transmit_strings(int fd, char* smkx, size_t* smkx_length, char* rmkx, size_t* rmkx_length, size_t room);

// Formatted text on standard output with text-mode line ends: each call shown
// at once on a terminal, 512-byte blocks to a file or pipe.
#pragma once

#include <cstddef>

// Takes the kind of the standard handles, with nothing yet written; called
// once at start.
void console_start();

// Formats and prints; the result is the number of characters the format
// produced (the CRs added for line ends not counted), or -1 when a block
// could not be written while the call was storing its characters.
// Conversions: %04x (16-bit lowercase hexadecimal, zero-padded to the width),
// %c (one byte, unchanged), %%.
int console_vprint(const char* format, const unsigned* args, size_t count);

template <typename... Args>
int console_print(const char* format, Args... args)
{
    const unsigned values[sizeof...(Args) + 1] = {static_cast<unsigned>(args)...};
    return console_vprint(format, values, sizeof...(Args));
}

// Writes out what is still buffered, as the normal process end does. True
// when no output was lost over the whole run.
bool console_end();

// The errno of the first write that failed, 0 if none did.
int console_error();

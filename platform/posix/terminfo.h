// What the terminal's terminfo entry says of it: its keypad transmit mode
// strings, and whether it can take keyhex's queries.
#pragma once

#include <cstddef>
#include <cstdint>

struct terminal_entry {
    // No query goes to a terminal that TERM does not name or names dumb, or
    // whose entry makes it hard-copy or gives it no cursor save and restore
    // (sc, rc), in which the kitty query is wrapped. A TERM with no entry
    // here (a newer terminal's name over ssh) is asked.
    bool takes_queries;
    // smkx and rmkx, both or neither; empty where they do not fit.
    char smkx[32];
    char rmkx[32];
    size_t smkx_length;
    size_t rmkx_length;
};

// The entry of the terminal that TERM names, for the terminal on fd.
terminal_entry terminal_entry_of(int fd);

struct terminfo_keys;

// The key strings of the entry TERM names into *keys; whether the entry
// numbers its function keys as xterm does (kf13 is Shift+F1) or as a VT220
// (kf13 is CSI 25 ~, F13), or has none beyond F12. False where TERM names no
// entry. *backspace_is_del: the entry's Backspace (kbs) sends DEL.
enum class function_key_convention : uint8_t { none, xterm, vt220 };
bool terminfo_keys_of(terminfo_keys* keys, function_key_convention* convention, bool* backspace_is_del);

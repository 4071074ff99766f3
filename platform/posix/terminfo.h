// What the terminal's terminfo entry says of it: its keypad transmit mode
// strings, and whether it can take keyhex's queries.
#pragma once

#include <cstddef>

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

// The terminfo look-up, kept apart: <term.h> defines a macro for every
// capability name.
#include "terminfo.h"

#include "../../pc_keys/term_terminfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <term.h>

namespace {

// Looks up the entry TERM names and copies what is needed out of it. Both public functions keep
// one order: check TERM, load the entry with setupterm, which makes it the one tigetstr and
// tigetflag read, copy the strings out, then free it with del_curterm. The helpers therefore work
// only between those two calls. tigetstr gives null for an absent capability and -1 for a name
// that is not a string one, so both are tested before the value is used.
void copy_capability(const char* name, char* into, size_t* length, size_t room)
{
    *length = 0;
    const char* value = tigetstr(name);
    if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) // absent, or not a string
        return;
    const size_t n = std::strlen(value);
    if (n <= room) {
        std::copy_n(value, n, into); // bytes with a length, not a C string
        *length = n;
    }
}

bool has_string(const char* name)
{
    const char* value = tigetstr(name);
    return value != nullptr && reinterpret_cast<std::intptr_t>(value) != -1;
}

} // namespace

terminal_entry terminal_entry_of(int fd)
{
    terminal_entry e{};
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
        return e;
    int error = 0;
    // Given somewhere to put the error, setupterm returns on failure instead of printing a message
    // and exiting.
    if (setupterm(nullptr, fd, &error) != OK) {
        e.takes_queries = error != 1; // 1: a hard-copy terminal; else no entry for it
        return e;
    }
    e.takes_queries = tigetflag("hc") <= 0 && has_string("sc") && has_string("rc");
    copy_capability("smkx", e.smkx, &e.smkx_length, sizeof e.smkx);
    copy_capability("rmkx", e.rmkx, &e.rmkx_length, sizeof e.rmkx);
    // A 5-byte smkx with a 40-byte rmkx ends as 0 and 0: the mode is not offered without the
    // string that undoes it.
    if (e.smkx_length == 0 || e.rmkx_length == 0) // both or neither
        e.smkx_length = e.rmkx_length = 0;
    del_curterm(cur_term);
    return e;
}

bool terminfo_keys_of(terminfo_keys* keys, function_key_convention* convention, bool* backspace_is_del)
{
    keys->count = 0;
    *convention = function_key_convention::none;
    *backspace_is_del = false;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0')
        return false;
    int error = 0;
    if (setupterm(nullptr, 2, &error) != OK)
        return false;
    const char* kf13 = tigetstr("kf13");
    if (kf13 != nullptr && reinterpret_cast<std::intptr_t>(kf13) != -1)
        *convention = std::strstr(kf13, ";2") != nullptr   ? function_key_convention::xterm
                      : std::strcmp(kf13, "\x1b[25~") == 0 ? function_key_convention::vt220
                                                           : function_key_convention::none;
    // Stays true when kf13 is absent or has neither form; only a VT220 entry makes it false.
    const bool xterm_keys = *convention != function_key_convention::vt220;
    const char* kbs = tigetstr("kbs");
    *backspace_is_del = kbs != nullptr && reinterpret_cast<std::intptr_t>(kbs) != -1 && std::strcmp(kbs, "\x7f") == 0;
    for (size_t i = 0; i < terminfo_key_capability_count(); ++i) {
        const char* name = terminfo_key_capability(i);
        const char* value = tigetstr(name);
        if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1)
            continue;
        // A string cannot hold NUL, so terminfo writes it as 0x80 (tic's
        // \200 for \0): ANSI.SYS's F1, \0;, comes as NUL ;.
        uint8_t bytes[max_sequence_length];
        const size_t n = std::strlen(value);
        if (n > sizeof bytes)
            continue;
        // The cast comes before the comparison: where char is signed, the byte 0x80 reads as -128
        // and would not match.
        for (size_t b = 0; b < n; ++b)
            bytes[b] = static_cast<uint8_t>(value[b]) == 0x80 ? 0x00 : static_cast<uint8_t>(value[b]);
        terminfo_add(*keys, name, bytes, n, xterm_keys);
    }
    // Freed last, since kf13, kbs and each value point into the entry's own strings.
    del_curterm(cur_term);
    return true;
}

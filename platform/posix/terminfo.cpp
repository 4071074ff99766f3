// The terminfo look-up, kept apart: <term.h> defines a macro for every
// capability name.
#include "terminfo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <curses.h>
#include <term.h>

namespace {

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

} // namespace

void keypad_transmit_strings(int fd, char* smkx, size_t* smkx_length, char* rmkx, size_t* rmkx_length, size_t room)
{
    *smkx_length = 0;
    *rmkx_length = 0;
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK)
        return; // no TERM, or no entry for it
    copy_capability("smkx", smkx, smkx_length, room);
    copy_capability("rmkx", rmkx, rmkx_length, room);
    if (*smkx_length == 0 || *rmkx_length == 0) // both or neither
        *smkx_length = *rmkx_length = 0;
    del_curterm(cur_term);
}

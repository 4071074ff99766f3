// PC key names, from the PC code tables: the first key and modifier, in the
// tables' order, that gives a code.
#include "key_names.h"

#include <iterator>

namespace {

using namespace pc_keys;

// clang-format off
constexpr const char* named_key_names[] = {
    "Esc", "Tab", "Enter", "Backspace",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Up", "Down", "Left", "Right", "Home", "End", "PgUp", "PgDn", "Ins", "Del",
    "Keypad Center",    // keypad 5 with Num Lock off
    "Keypad 0", "Keypad 1", "Keypad 2", "Keypad 3", "Keypad 4",
    "Keypad 5", "Keypad 6", "Keypad 7", "Keypad 8", "Keypad 9",
    "Keypad .", "Keypad Enter", "Keypad /", "Keypad *", "Keypad -", "Keypad +", "Keypad ,", "Keypad =",
    // The keypad with Num Lock off, by the legend under each digit.
    "Keypad Home", "Keypad Up", "Keypad PgUp",
    "Keypad Left", "Keypad Right", "Keypad End",
    "Keypad Down", "Keypad PgDn", "Keypad Ins",
    "Keypad Del",
};
// clang-format on
static_assert(std::size(named_key_names) == named_key_count, "a name for every named_key");

// The prefixes of pc_row's columns: normal, shift, ctrl, alt.
constexpr const char* column_prefix[] = {"", "Shift+", "Ctrl+", "Alt+"};

constexpr size_t length_of(const char* s)
{
    size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}
constexpr bool every_name_fits()
{
    for (const char* prefix : column_prefix)
        for (const char* name : named_key_names)
            if (length_of(prefix) + length_of(name) > longest_key_name)
                return false;
    return length_of("Shift+") + length_of("Space") <= longest_key_name; // the longest typewriter key
}
static_assert(every_name_fits(), "longest_key_name bounds every name");

constexpr bool same(pc_code a, pc_code b) { return a.ch == b.ch && a.scan == b.scan; }

pc_code column(const pc_row& row, int c)
{
    const pc_code columns[] = {row.normal, row.shift, row.ctrl, row.alt};
    return columns[c];
}

bool gives(const pc_row& row, int c, pc_code code)
{
    const pc_code k = column(row, c);
    return !is_none(k) && same(k, code);
}

size_t put(char* out, size_t room, size_t at, const char* text)
{
    for (; *text != '\0' && at + 1 < room; ++text)
        out[at++] = *text;
    return at;
}

// A typewriter key by the label on its key cap: the letter in capitals, the
// unshifted sign otherwise, Space by its name.
size_t put_key_cap(char* out, size_t room, size_t at, char key)
{
    if (key == ' ')
        return put(out, room, at, "Space");
    const char cap[2] = {key >= 'a' && key <= 'z' ? static_cast<char>(key - 0x20) : key, '\0'};
    return put(out, room, at, cap);
}

} // namespace

size_t pc_key_name(byte_code code, char* out, size_t room)
{
    if (room == 0)
        return 0;
    // A key on its own before any key with a modifier: a PC gives keypad 5
    // with Num Lock on the code of Shift and the centre key with it off.
    size_t at = 0;
    for (int c = 0; c < 4 && at == 0; ++c) {
        for (const named_row& r : named_keys)
            if (at == 0 && gives(r.codes, c, code))
                at = put(out, room, put(out, room, 0, column_prefix[c]), named_key_names[r.key]);
        for (const main_row& r : main_keys)
            if (at == 0 && gives(r.codes, c, code))
                at = put_key_cap(out, room, put(out, room, 0, column_prefix[c]), r.key);
    }
    out[at] = '\0';
    return at;
}

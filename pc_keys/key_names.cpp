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

// A key's name: the modifier's prefix, then the key. room > 0.
inline size_t put_label(pc_key k, char* out, size_t room)
{
    size_t at = put(out, room, 0, column_prefix[k.column & 3]);
    if (k.typewriter)
        at = put_key_cap(out, room, at, static_cast<char>(k.key));
    else if (k.key < std::size(named_key_names))
        at = put(out, room, at, named_key_names[k.key]);
    out[at] = '\0';
    return at;
}

// Which key and modifier give each code (character code times 256 plus
// scan code): set, the column (modifier), and a row of named_keys or of
// main_keys. Made at the first look-up, in the tables' order, the first
// that gives a code winning: a key on its own before any key with a
// modifier, as a PC gives keypad 5 with Num Lock on the code of Shift and
// the centre key with it off.
constexpr uint16_t ref_set = 0x8000;
constexpr uint16_t ref_main = 0x0080; // a row of main_keys, not named_keys
static_assert(std::size(named_keys) < ref_main && std::size(main_keys) < ref_main);
uint16_t name_refs[256 * 256];
bool name_refs_made = false;

void keep(pc_code code, uint16_t ref)
{
    uint16_t& at = name_refs[code.ch << 8 | code.scan];
    if (at == 0)
        at = ref;
}

void make_name_refs()
{
    for (int c = 0; c < 4; ++c) {
        const auto column_bits = static_cast<uint16_t>(ref_set | c << 8);
        for (size_t i = 0; i < std::size(named_keys); ++i)
            if (const pc_code k = column(named_keys[i].codes, c); !is_none(k))
                keep(k, static_cast<uint16_t>(column_bits | i));
        for (size_t i = 0; i < std::size(main_keys); ++i)
            if (const pc_code k = column(main_keys[i].codes, c); !is_none(k))
                keep(k, static_cast<uint16_t>(column_bits | ref_main | i));
    }
    name_refs_made = true;
}

} // namespace

size_t pc_key_name(byte_code code, char* out, size_t room)
{
    if (room == 0)
        return 0;
    if (!name_refs_made)
        make_name_refs();
    const uint16_t ref = name_refs[code.ch << 8 | code.scan];
    if (ref == 0) {
        out[0] = '\0';
        return 0;
    }
    const size_t row = ref & (ref_main - 1);
    const bool typewriter = (ref & ref_main) != 0;
    const auto key = typewriter ? static_cast<uint8_t>(main_keys[row].key) : static_cast<uint8_t>(named_keys[row].key);
    return put_label({typewriter, key, static_cast<uint8_t>(ref >> 8 & 3)}, out, room);
}

size_t pc_key_label(pc_key k, char* out, size_t room) { return room == 0 ? 0 : put_label(k, out, room); }

// The Linux console's raw keyboard: keycode bytes to events, and events,
// through a small US keymap with a German AltGr key and a dead key, to the
// PC's keystrokes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "../pc_keys/vt_keys.h"

namespace {

// KDGKBENT values: K(type, value).
constexpr uint16_t latin(uint8_t c) { return c; }
// The high byte is the entry's type and the low byte its value, so letter('a') is 0x0b61. Unlike a
// latin entry, a letter follows Caps Lock: the tests expect Caps Lock to turn a into A but to
// leave the 2 alone.
constexpr uint16_t letter(uint8_t c) { return static_cast<uint16_t>(0x0b00 | c); }
constexpr uint16_t dead_acute = 0x0401;

// keycode: the typewriter keys used here (set 1 scan codes).
constexpr uint16_t k_esc = 1, k_2 = 3, k_equal = 13, k_backspace = 14, k_tab = 15, k_q = 16, k_e = 18, k_enter = 28,
                   k_lctrl = 29, k_a = 30, k_c = 46, k_x = 45, k_lshift = 42, k_lalt = 56, k_caps = 58, k_f1 = 59,
                   k_num = 69, k_kp7 = 71, k_kp8 = 72, k_kp3 = 81, k_kp1 = 79, k_kp0 = 82, k_kpenter = 96, k_rctrl = 97,
                   k_102nd = 86, k_kpslash = 98, k_print = 99, k_ralt = 100, k_up = 103, k_pause = 119;

// Builds the keymap the tests share. The first index of entry is the set of modifiers held, one
// bit each: 0 is plain, 1 Shift, 2 AltGr and 4 Ctrl. The second index is the keycode.
vt_keymap us_map()
{
    // Static because the returned map refers to this array rather than holding its own; a local
    // array would be gone once the function returned.
    static const vt_keymap::diacritic compose[] = {{'\'', 'e', 0xe9}, {'\'', 'E', 0xc9}};
    // Starts from zero, so an entry not set below stays 0.
    vt_keymap m{};
    const std::pair<uint16_t, char> letters[] = {{k_q, 'q'}, {k_e, 'e'}, {k_a, 'a'}, {k_c, 'c'}, {k_x, 'x'}};
    for (const auto& [k, c] : letters) {
        m.entry[0][k] = letter(static_cast<uint8_t>(c));
        m.entry[1][k] = letter(static_cast<uint8_t>(c - 0x20));
        // The offsets are ASCII's: from 'a', 0x61, Shift gives 0x41 and Ctrl gives 0x01. The Ctrl
        // entry is latin, not a letter, so Caps Lock has no bearing on it.
        m.entry[4][k] = latin(static_cast<uint8_t>(c - 0x60));
    }
    for (auto& table : m.entry) { // the modifier keys in every table, K(KT_SHIFT, KG_...), as loadkeys fills them
        table[k_lshift] = 0x0700;
        table[k_lctrl] = table[k_rctrl] = 0x0702;
        table[k_lalt] = 0x0703;
        // The two Ctrl keys share one entry but the Alt keys differ: the left is Alt and the right
        // AltGr. That is why Left Alt+Q stays Alt+Q while Right Alt+Q gives the map's @.
        table[k_ralt] = 0x0701;
    }
    m.entry[0][k_2] = latin('2');
    m.entry[1][k_2] = latin('@');
    m.entry[2][k_q] = latin('@');     // AltGr+Q, as on a German map
    // An AltGr entry that only repeats the plain one does not count as a character, so Right Alt+A
    // is expected as Alt+A, {0x00, 0x1e}.
    m.entry[2][k_a] = letter('a');    // AltGr+A as loadkeys fills it in: the plain entry again
    // This is keycode 46, the same as k_c, so it must follow the loop above, whose plain c it
    // replaces. The Ctrl entry stays 0x03, which the Ctrl+C row needs.
    m.entry[0][k_x + 1] = latin(' '); // Space, beside x in this table only
    // A Unicode entry is the code point XORed with 0xf000: 0xf0a7 is U+00A7, and 0xf444 below is
    // U+0444.
    m.entry[1][k_2 + 1] = 0xf0a7;     // Shift+3: the section sign, a Unicode entry
    m.entry[0][k_102nd] = 0x0a01;     // the key beside Left Shift as AltGr_Lock, K(KT_LOCK, KG_ALTGR)
    // Needed in the AltGr table too: once the lock is on, that is the table in use, and the second
    // press must find the lock there to turn it off.
    m.entry[2][k_102nd] = 0x0a01;
    // Code page 437 has no such letter, so the AltGr_Lock row expects its two UTF-8 bytes, 0xd1
    // and 0x84, as two codes with scan code 0.
    m.entry[2][k_x] = 0xf444; // AltGr+X, Cyrillic ef
    // Gives no keystroke by itself; it waits for the next key. With e it composes to 0xe9, which
    // is 0x82 in code page 437. With x, which has no pair in compose, the accent 0x27 comes first
    // and then the x.
    m.entry[0][k_equal] = dead_acute;
    m.entry[0][k_enter] = 0x0201; // K_ENTER: no character of its own
    m.diacritics = compose;
    m.diacritic_count = std::size(compose);
    return m;
}

struct step {
    uint16_t keycode;
    bool down;
};
// A second down of the same key with no up between them stands for the keyboard's auto-repeat.
constexpr step down(uint16_t k) { return {k, true}; }
constexpr step up(uint16_t k) { return {k, false}; }

// The PC codes (character, scan code) the steps give, in order.
using codes = std::vector<std::pair<int, int>>;
// Plays the steps on a fresh state, so no row affects another. The locks argument starts with a
// lock already on, without the steps that would press its key.
codes codes_of(std::initializer_list<step> steps, uint8_t locks = 0)
{
    const vt_keymap map = us_map();
    // One state serves all the steps, since held modifiers, a waiting accent and the digits of an
    // Alt code carry over from one event to the next.
    vt_key_state s{};
    s.locks = locks;
    codes got;
    for (const step& st : steps) {
        const vt_codes r = vt_key_codes(s, map, {st.keycode, st.down});
        // A step can give no code, as a modifier does, or more than one: x after an unmatched dead
        // key gives both the accent and the x.
        for (uint8_t i = 0; i < r.codes.count; ++i)
            got.emplace_back(r.codes.codes[i].ch, r.codes.codes[i].scan);
    }
    return got;
}

codes press(uint16_t k) { return codes_of({down(k), up(k)}); }

TEST(VtEvents, MakeBreakAndThreeByteKeycodes)
{
    vt_event e{};
    // The top bit marks a release and the low seven bits are the keycode: 0x3b is key 59 going
    // down, 0xbb the same key going up.
    const uint8_t f1[] = {0x3b, 0xbb};
    EXPECT_EQ(vt_next_event(f1, 2, &e), 1U);
    EXPECT_EQ(e.keycode, 59);
    EXPECT_TRUE(e.down);
    EXPECT_EQ(vt_next_event(f1 + 1, 1, &e), 1U);
    EXPECT_FALSE(e.down);
    // Low seven bits of zero announce a keycode too large for one byte, sent as two groups of
    // seven bits. Here 0x81 gives 1 and 0x05 gives 5, so the keycode is 1 * 128 + 5 = 133; the top
    // bit of the first byte makes it a release.
    const uint8_t high[] = {0x80, 0x81, 0x05}; // keycode 133 going up
    EXPECT_EQ(vt_next_event(high, 2, &e), 0U) << "its rest still to come";
    EXPECT_EQ(vt_next_event(high, 3, &e), 3U);
    EXPECT_EQ(e.keycode, 133);
    EXPECT_FALSE(e.down);
    // An empty buffer also returns 0, so 0 means that no whole event is there yet and nothing was
    // consumed.
    EXPECT_EQ(vt_next_event(high, 0, &e), 0U);
}

// Each row replays its keys and lists the exact codes expected, in order, so an extra keystroke
// fails as surely as a missing one.
TEST(VtKeys, EachKeyAsAPcGivesIt)
{
    struct row {
        const char* what;
        // An empty want means the keys must give nothing, as for modifiers alone. In the Alt 1 3 0
        // row the digits give nothing either; the code 130, 0x82, comes with scan code 0 only when
        // Alt goes up.
        codes got, want;
    };
    // clang-format off
    const row rows[] = {
        {"F1",               press(k_f1),                                                  {{0x00, 0x3b}}},
        {"Shift+F1",         codes_of({down(k_lshift), down(k_f1), up(k_f1), up(k_lshift)}), {{0x00, 0x54}}},
        {"Up",               press(k_up),                                                  {{0xe0, 0x48}}},
        {"Ctrl+Up",          codes_of({down(k_lctrl), down(k_up)}),                        {{0xe0, 0x8d}}},
        {"Alt+Up",           codes_of({down(k_lalt), down(k_up)}),                         {{0x00, 0x98}}},
        {"Keypad 8, Num Lock off", press(k_kp8),                                           {{0x00, 0x48}}},
        {"Keypad 8, Num Lock on",  codes_of({down(k_kp8)}, vt_num_lock),                   {{0x38, 0x48}}},
        {"Num Lock turned on", codes_of({down(k_num), up(k_num), down(k_kp8)}),            {{0x38, 0x48}}},
        {"Ctrl+Keypad 7",    codes_of({down(k_lctrl), down(k_kp7)}, vt_num_lock),          {{0x00, 0x77}}},
        {"Ctrl+Enter",       codes_of({down(k_lctrl), down(k_enter)}),                     {{0x0a, 0x1c}}},
        {"Alt+Enter",        codes_of({down(k_lalt), down(k_enter)}),                      {{0x00, 0x1c}}},
        {"Ctrl+Tab",         codes_of({down(k_lctrl), down(k_tab)}),                       {{0x00, 0x94}}},
        {"Alt+Tab",          codes_of({down(k_lalt), down(k_tab)}),                        {{0x00, 0xa5}}},
        {"Alt+Esc",          codes_of({down(k_lalt), down(k_esc)}),                        {{0x00, 0x01}}},
        {"Alt+Backspace",    codes_of({down(k_lalt), down(k_backspace)}),                  {{0x00, 0x0e}}},
        {"Backspace",        press(k_backspace),                                           {{0x08, 0x0e}}},
        {"Keypad Enter",     press(k_kpenter),                                             {{0x0d, 0xe0}}},
        {"Keypad /",         press(k_kpslash),                                             {{0x2f, 0xe0}}},
        {"a",                press(k_a),                                                   {{0x61, 0x1e}}},
        {"Ctrl+C",           codes_of({down(k_lctrl), down(k_c)}),                         {{0x03, 0x2e}}},
        {"Right Ctrl+A",     codes_of({down(k_rctrl), down(k_a)}),                         {{0x01, 0x1e}}},
        {"Right Alt+A: Alt, no AltGr character", codes_of({down(k_ralt), down(k_a)}),      {{0x00, 0x1e}}},
        {"AltGr+Q: the keymap's @", codes_of({down(k_ralt), down(k_q)}),                   {{0x40, 0x10}}},
        {"Left Alt+Q stays Alt", codes_of({down(k_lalt), down(k_q)}),                      {{0x00, 0x10}}},
        {"a held: repeats",  codes_of({down(k_a), down(k_a), down(k_a), up(k_a)}),         {{0x61, 0x1e}, {0x61, 0x1e},
                                                                                            {0x61, 0x1e}}},
        {"Caps Lock",        codes_of({down(k_caps), up(k_caps), down(k_a)}),              {{0x41, 0x1e}}},
        {"Caps Lock held: turns once", codes_of({down(k_caps), down(k_caps), up(k_caps), down(k_a)}),
                                                                                           {{0x41, 0x1e}}},
        {"Caps Lock and Shift", codes_of({down(k_lshift), down(k_a)}, vt_caps_lock),       {{0x61, 0x1e}}},
        {"Caps Lock leaves digits", codes_of({down(k_2)}, vt_caps_lock),                   {{0x32, 0x03}}},
        {"Pause and Print Screen", codes_of({down(k_pause), up(k_pause), down(k_print), up(k_print)}), {}},
        {"modifiers alone",  codes_of({down(k_lshift), up(k_lshift), down(k_ralt), up(k_ralt)}), {}},
        {"Alt 1 3 0 on the keypad: e acute when Alt goes up",
         codes_of({down(k_lalt), down(k_kp1), up(k_kp1), down(k_kp3), up(k_kp3), down(k_kp0), up(k_kp0),
                   up(k_lalt)}, vt_num_lock),                                              {{0x82, 0x00}}},
        {"Alt up with no code: nothing", codes_of({down(k_lalt), up(k_lalt)}),             {}},
        {"dead acute and e", codes_of({down(k_equal), up(k_equal), down(k_e)}),            {{0x82, 0x00}}},
        {"dead acute and Shift+E", codes_of({down(k_equal), down(k_lshift), down(k_e)}),   {{0x90, 0x00}}},
        {"dead acute and x: the accent, then x", codes_of({down(k_equal), down(k_x)}),     {{0x27, 0x28}, {0x78, 0x2d}}},
        {"dead acute twice: the accent", codes_of({down(k_equal), down(k_equal)}),         {{0x27, 0x28}}},
        {"dead acute and Space: the accent, one key", codes_of({down(k_equal), down(k_x + 1)}), {{0x27, 0x28}}},
        {"AltGr+A where AltGr repeats the plain entry: Alt+A", codes_of({down(k_ralt), down(k_a)}), {{0x00, 0x1e}}},
        {"Shift+3 as the section sign: code page 437's 0x15", codes_of({down(k_lshift), down(k_2 + 1)}), {{0x15, 0x00}}},
        {"AltGr_Lock: the AltGr table until pressed again",
         codes_of({down(k_102nd), up(k_102nd), down(k_x), up(k_x), down(k_102nd), down(k_102nd), up(k_102nd),
                   down(k_x)}),
                                                                                           {{0xd1, 0x00}, {0x84, 0x00},
                                                                                            {0x78, 0x2d}}},
    };
    // clang-format on
    for (const row& r : rows)
        EXPECT_EQ(r.got, r.want) << r.what;
}

// The calls share one state, so their order matters: press, repeat, release, press. Only the two
// real presses may report a change.
TEST(VtKeys, LockKeysSayTheyChanged)
{
    const vt_keymap map = us_map();
    vt_key_state s{};
    EXPECT_TRUE(vt_key_codes(s, map, {k_num, true}).locks_changed);
    // Compares the whole value, so this also checks that no other lock was turned on.
    EXPECT_EQ(s.locks, vt_num_lock);
    EXPECT_FALSE(vt_key_codes(s, map, {k_num, true}).locks_changed) << "a repeat";
    EXPECT_FALSE(vt_key_codes(s, map, {k_num, false}).locks_changed);
    // The release before this ended the hold, so this down is a new press and not a repeat, and it
    // turns Num Lock off again.
    EXPECT_TRUE(vt_key_codes(s, map, {k_num, true}).locks_changed);
    EXPECT_EQ(s.locks, 0);
}

} // namespace

// The terminal key decoder, from the byte strings that terminals are
// documented to send, and the key stream that feeds it across reads.
#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <string>
#include <vector>

#include "../pc_keys/cp437.h"
#include "../pc_keys/key_stream.h"
#include "../pc_keys/term_keys.h"
#include "../pc_keys/term_replies.h"
#include "../pc_keys/term_win32.h"

namespace {

struct key_case {
    std::string bytes;
    uint8_t ch;
    uint8_t scan;
};

std::string show(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1b)
            out += "ESC ";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x ", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
            out += ' ';
        }
    }
    return out;
}

decoded_key decode(const std::string& s, term_family family, bool more)
{
    return decode_key(reinterpret_cast<const uint8_t*>(s.data()), s.size(), family, more);
}

// Each whole string is one key, decoded without waiting for more; each of
// its proper prefixes waits for more.
void expect_keys(const std::vector<key_case>& cases, term_family family)
{
    for (const key_case& c : cases) {
        for (size_t n = 1; n < c.bytes.size(); ++n)
            EXPECT_EQ(decode(c.bytes.substr(0, n), family, true).status, decode_status::need_more)
                << show(c.bytes) << " cut to " << n;
        const decoded_key k = decode(c.bytes, family, true);
        EXPECT_EQ(k.status, decode_status::key) << show(c.bytes);
        EXPECT_EQ(k.length, c.bytes.size()) << show(c.bytes);
        EXPECT_EQ(k.ch, c.ch) << show(c.bytes);
        EXPECT_EQ(k.scan, c.scan) << show(c.bytes);
    }
}

// The tables keep their columns.
// clang-format off
TEST(TermKeys, FunctionKeys)
{
    expect_keys({
        // bytes              ch    scan
        {"\x1bOP",          0x00, 0x3b}, // F1..F4: SS3 P..S
        {"\x1bOQ",          0x00, 0x3c},
        {"\x1bOR",          0x00, 0x3d},
        {"\x1bOS",          0x00, 0x3e},
        {"\x1b[11~",        0x00, 0x3b}, // VT220, rxvt, PuTTY
        {"\x1b[14~",        0x00, 0x3e},
        {"\x1b[15~",        0x00, 0x3f},
        {"\x1b[17~",        0x00, 0x40},
        {"\x1b[18~",        0x00, 0x41},
        {"\x1b[19~",        0x00, 0x42},
        {"\x1b[20~",        0x00, 0x43},
        {"\x1b[21~",        0x00, 0x44},
        {"\x1b[23~",        0x00, 0x85},
        {"\x1b[24~",        0x00, 0x86},
        {"\x1b[1;2P",       0x00, 0x54}, // Shift+F1
        {"\x1bO2P",         0x00, 0x54}, // Shift+F1, older xterm and konsole
        {"\x1b[1;5P",       0x00, 0x5e}, // Ctrl+F1
        {"\x1b[1;3P",       0x00, 0x68}, // Alt+F1
        {"\x1b[1;9P",       0x00, 0x68}, // Meta+F1 is Alt+F1
        {"\x1b[1;6P",       0x00, 0x5e}, // Ctrl+Shift+F1: Ctrl before Shift
        {"\x1b[1;7P",       0x00, 0x68}, // Ctrl+Alt+F1: Alt before Ctrl
        {"\x1b[15;2~",      0x00, 0x58}, // Shift+F5
        {"\x1b[21;5~",      0x00, 0x67}, // Ctrl+F10
        {"\x1b[23;2~",      0x00, 0x87}, // Shift+F11
        {"\x1b[24;5~",      0x00, 0x8a}, // Ctrl+F12
        {"\x1b[24;3~",      0x00, 0x8c}, // Alt+F12
    }, term_family::xterm);
}

TEST(TermKeys, CursorAndEditingKeys)
{
    expect_keys({
        {"\x1b[A",    0xe0, 0x48}, {"\x1bOA",    0xe0, 0x48}, // normal and application cursor mode
        {"\x1b[B",    0xe0, 0x50}, {"\x1bOB",    0xe0, 0x50},
        {"\x1b[C",    0xe0, 0x4d}, {"\x1bOC",    0xe0, 0x4d},
        {"\x1b[D",    0xe0, 0x4b}, {"\x1bOD",    0xe0, 0x4b},
        {"\x1b[H",    0xe0, 0x47}, {"\x1bOH",    0xe0, 0x47}, {"\x1b[1~", 0xe0, 0x47}, {"\x1b[7~", 0xe0, 0x47},
        {"\x1b[F",    0xe0, 0x4f}, {"\x1bOF",    0xe0, 0x4f}, {"\x1b[4~", 0xe0, 0x4f}, {"\x1b[8~", 0xe0, 0x4f},
        {"\x1b[2~",   0xe0, 0x52}, {"\x1b[3~",   0xe0, 0x53},
        {"\x1b[5~",   0xe0, 0x49}, {"\x1b[6~",   0xe0, 0x51},
        {"\x1b[1;2A", 0xe0, 0x48}, // Shift on a gray key is not reported
        {"\x1b[1;5A", 0xe0, 0x8d}, {"\x1b[1;5B", 0xe0, 0x91},
        {"\x1b[1;5D", 0xe0, 0x73}, {"\x1b[1;5C", 0xe0, 0x74},
        {"\x1b[1;5H", 0xe0, 0x77}, {"\x1b[1;5F", 0xe0, 0x75},
        {"\x1b[5;5~", 0xe0, 0x84}, {"\x1b[6;5~", 0xe0, 0x76},
        {"\x1b[2;5~", 0xe0, 0x92}, {"\x1b[3;5~", 0xe0, 0x93},
        {"\x1b[1;3A", 0x00, 0x98}, {"\x1b[1;3B", 0x00, 0xa0},
        {"\x1b[1;3D", 0x00, 0x9b}, {"\x1b[1;3C", 0x00, 0x9d},
        {"\x1b[1;3H", 0x00, 0x97}, {"\x1b[1;3F", 0x00, 0x9f},
        {"\x1b[5;3~", 0x00, 0x99}, {"\x1b[6;3~", 0x00, 0xa1},
        {"\x1b[2;3~", 0x00, 0xa2}, {"\x1b[3;3~", 0x00, 0xa3},
        {"\x1b[Z",    0x00, 0x0f}, // Shift+Tab
        {"\x1b[E",    0x00, 0x4c}, {"\x1bOE",    0x00, 0x4c}, {"\x1b[G", 0x00, 0x4c}, // keypad centre
        {"\x1b[1;5E", 0x00, 0x8f},
    }, term_family::xterm);
}

TEST(TermKeys, AltAsEscPrefix)
{
    expect_keys({
        {"\x1b" "a",  0x00, 0x1e}, {"\x1b" "A",  0x00, 0x1e}, {"\x1bz", 0x00, 0x2c}, {"\x1bq", 0x00, 0x10},
        {"\x1b" "1",  0x00, 0x78}, {"\x1b" "0",  0x00, 0x81}, {"\x1b!", 0x00, 0x78},
        {"\x1b-",     0x00, 0x82}, {"\x1b=",     0x00, 0x83}, {"\x1b_", 0x00, 0x82},
        {"\x1b]",     0x00, 0x1b}, {"\x1b;",     0x00, 0x27}, {"\x1b'", 0x00, 0x28},
        {"\x1b`",     0x00, 0x29}, {"\x1b\\",    0x00, 0x2b}, {"\x1b,", 0x00, 0x33},
        {"\x1b.",     0x00, 0x34}, {"\x1b/",     0x00, 0x35}, {"\x1b?", 0x00, 0x35},
        {"\x1b\x7f",  0x00, 0x0e}, {"\x1b\x08",  0x00, 0x0e}, // Alt+Backspace
        {"\x1b\r",    0x00, 0x1c}, {"\x1b\t",    0x00, 0xa5}, // Alt+Enter, Alt+Tab
        {"\x1b\x01",  0x00, 0x1e}, // Alt+Ctrl+A: Alt before Ctrl
        {"\x1b ",     0x20, 0x39}, // Alt+Space has no extended code
        {"\x1b\x1b[A",  0x00, 0x98}, // ESC before a whole sequence: Alt+Up
        {"\x1b\x1bOP",  0x00, 0x68}, // Alt+F1
        {"\x1b\x1b[1;5D", 0x00, 0x9b}, // Alt with Ctrl+Left: Alt+Left
    }, term_family::xterm);
}

TEST(TermKeys, KeysNamedByCodePoint)
{
    expect_keys({
        {"\x1b[97;5u",     0x01, 0x1e}, // CSI-u Ctrl+A
        {"\x1b[97;3u",     0x00, 0x1e}, // Alt+A
        {"\x1b[97;2u",     0x41, 0x1e}, // Shift+A
        {"\x1b[97:65;2u",  0x41, 0x1e}, // kitty, with the shifted key as a sub-parameter
        {"\x1b[97;5:1u",   0x01, 0x1e}, // kitty, with the event type
        {"\x1b[50;5u",     0x00, 0x03}, // Ctrl+2
        {"\x1b[9;5u",      0x00, 0x94}, // Ctrl+Tab
        {"\x1b[9;3u",      0x00, 0xa5},
        {"\x1b[13;5u",     0x0a, 0x1c}, // Ctrl+Enter
        {"\x1b[13;3u",     0x00, 0x1c},
        {"\x1b[27u",       0x1b, 0x01}, // Esc
        {"\x1b[27;3u",     0x00, 0x01},
        {"\x1b[127u",      0x08, 0x0e}, // Backspace
        {"\x1b[127;5u",    0x7f, 0x0e},
        {"\x1b[127;3u",    0x00, 0x0e},
        {"\x1b[49;5u",     0x31, 0x02}, // Ctrl+1: the PC has no code, the key stands alone
        {"\x1b[27;5;9~",   0x00, 0x94}, // xterm modifyOtherKeys
        {"\x1b[27;3;97~",  0x00, 0x1e},
        {"\x1b[27;2;13~",  0x0d, 0x1c},
        {"\x1b[27;6;97~",  0x01, 0x1e}, // Ctrl+Shift+A: Ctrl before Shift
    }, term_family::xterm);
}

TEST(TermKeys, KittyKeyboardProtocol)
{
    // As kitty 0.26 sends them with flags 29 (disambiguate, all keys as
    // escape codes, alternate keys, associated text) and with fewer flags.
    expect_keys({
        // bytes                    ch    scan
        {"\x1b[97;;97u",          0x61, 0x1e}, // a
        {"\x1b[97:65;2;65u",      0x41, 0x1e}, // Shift+A: the text
        {"\x1b[97:65;2u",         0x41, 0x1e}, // the same without text
        {"\x1b[97;65;65u",        0x41, 0x1e}, // a with Caps Lock on
        {"\x1b[97;65u",           0x41, 0x1e}, // the same without text
        {"\x1b[97;3u",            0x00, 0x1e}, // Alt+A
        {"\x1b[97;5u",            0x01, 0x1e}, // Ctrl+A
        {"\x1b[99;5u",            0x03, 0x2e}, // Ctrl+C
        {"\x1b[115;5u",           0x13, 0x1f}, // Ctrl+S
        {"\x1b[113;;113u",        0x71, 0x10}, // q
        {"\x1b[13u",              0x0d, 0x1c}, // Enter
        {"\x1b[13;5u",            0x0a, 0x1c}, // Ctrl+Enter
        {"\x1b[13;3u",            0x00, 0x1c}, // Alt+Enter
        {"\x1b[9u",               0x09, 0x0f}, // Tab
        {"\x1b[9;2u",             0x00, 0x0f}, // Shift+Tab
        {"\x1b[9;5u",             0x00, 0x94}, // Ctrl+Tab
        {"\x1b[127u",             0x08, 0x0e}, // Backspace
        {"\x1b[127;5u",           0x7f, 0x0e}, // Ctrl+Backspace
        {"\x1b[127;3u",           0x00, 0x0e}, // Alt+Backspace
        {"\x1b[27u",              0x1b, 0x01}, // Esc
        {"\x1b[27;3u",            0x00, 0x01}, // Alt+Esc
        {"\x1b[50;5u",            0x00, 0x03}, // Ctrl+2
        {"\x1b[54;5u",            0x1e, 0x07}, // Ctrl+6
        {"\x1b[45;5u",            0x1f, 0x0c}, // Ctrl+-
        {"\x1b[233;u",            0x82, 0x00}, // e acute: code page 437
        {"\x1b[113;;64u",         0x40, 0x10}, // AltGr+Q on a German layout: @ on the Q key
        {"\x1b[1;5P",             0x00, 0x5e}, // Ctrl+F1, as ever
        // The keypad: each code is its key, the Num Lock bit aside (kitty
        // sends KP_UP with Num Lock off, xterm.js KP_8 with it on, no bit).
        {"\x1b[57419u",           0x00, 0x48}, // KP_UP
        {"\x1b[57407u",           0x38, 0x48}, // KP_8, as xterm.js sends it
        {"\x1b[57407;129;56u",    0x38, 0x48}, // KP_8, Num Lock on
        {"\x1b[57404;129;53u",    0x35, 0x4c}, // KP_5, Num Lock on
        {"\x1b[57427u",           0x00, 0x4c}, // KP_BEGIN
        {"\x1b[57399;129u",       0x30, 0x52}, // KP_0, Num Lock on
        {"\x1b[57425u",           0x00, 0x52}, // KP_INSERT
        {"\x1b[57409u",           0x2e, 0x53}, // KP_DECIMAL
        {"\x1b[57426u",           0x00, 0x53}, // KP_DELETE
        {"\x1b[57409;129u",       0x2e, 0x53}, // and on
        {"\x1b[57419;5u",         0x00, 0x8d}, // Ctrl+keypad Up
        {"\x1b[57423;5u",         0x00, 0x77}, // Ctrl+keypad Home
        {"\x1b[57414u",           0x0d, 0xe0}, // KP_ENTER
        {"\x1b[57414;129u",       0x0d, 0xe0},
        {"\x1b[57414;5u",         0x0a, 0xe0}, // Ctrl+KP_ENTER
        {"\x1b[57410;;47u",       0x2f, 0xe0}, // KP_DIVIDE
        {"\x1b[57411u",           0x2a, 0x37}, // KP_MULTIPLY
        {"\x1b[57412u",           0x2d, 0x4a}, // KP_SUBTRACT
        {"\x1b[57413u",           0x2b, 0x4e}, // KP_ADD
    }, term_family::xterm);
}

TEST(TermKeys, KittyReportsWithNoPcKeyOrMalformedShowNothing)
{
    for (const std::string s : {"\x1b[57441u", "\x1b[57441;2u", "\x1b[57442u", "\x1b[57443;3u", "\x1b[57358u",
                                "\x1b[57358;65u", "\x1b[57360;129u", "\x1b[57376u", "\x1b[57428u",
                                "\x1b[97;1:3u", "\x1b\x1b[57441u",
                                // No key: code point 0, past Unicode, modifiers 0 or past 1 + 255.
                                "\x1b[0u", "\x1b[0;5u", "\x1b[1114112u", "\x1b[99999999999u", "\x1b[97;0u",
                                "\x1b[97;257u", "\x1b[97;4294967295u", "\x1b[97:1114112u", "\x1b[97;;1114112u"}) {
        const decoded_key k = decode(s, term_family::xterm, true);
        EXPECT_EQ(k.status, decode_status::ignored) << show(s);
        EXPECT_EQ(k.length, s.size()) << show(s);
    }
}

TEST(TermKeys, Keypad)
{
    expect_keys({
        {"\x1bOp", 0x30, 0x52}, {"\x1bOq", 0x31, 0x4f}, {"\x1bOu", 0x35, 0x4c}, {"\x1bOy", 0x39, 0x49},
        {"\x1bOn", 0x2e, 0x53}, {"\x1bOM", 0x0d, 0xe0}, {"\x1bOo", 0x2f, 0xe0},
        {"\x1bOj", 0x2a, 0x37}, {"\x1bOm", 0x2d, 0x4a}, {"\x1bOk", 0x2b, 0x4e},
        // A VT220's keypad comma and equals, which a PC lacks: the characters
        // on their main keys.
        {"\x1bOl", 0x2c, 0x33}, {"\x1bOX", 0x3d, 0x0d},
    }, term_family::xterm);
}

TEST(TermKeys, OrdinaryBytes)
{
    std::vector<key_case> cases{
        {"a", 0x61, 0x1e}, {"Q", 0x51, 0x10}, {"q", 0x71, 0x10}, {" ", 0x20, 0x39},
        {"\r", 0x0d, 0x1c}, {"\t", 0x09, 0x0f}, {"\x7f", 0x7f, 0x0e}, {"\x08", 0x08, 0x0e},
        {std::string(1, '\0'), 0x00, 0x03}, // Ctrl+Space, Ctrl+@, Ctrl+2: the PC's Ctrl+2
        {"\x01", 0x01, 0x1e}, {"\x1a", 0x1a, 0x2c}, {"\x1c", 0x1c, 0x2b}, {"\x1d", 0x1d, 0x1b},
        {"\x1e", 0x1e, 0x07}, {"\x1f", 0x1f, 0x0c}, {"\n", 0x0a, 0x24},
        {"\xe0", 0xe0, 0x00}, {"\xc3", 0xc3, 0x00}, {"\xff", 0xff, 0x00},
    };
    expect_keys(cases, term_family::xterm);
    // Every byte but ESC is a key of its own, with its own character code.
    for (int b = 0; b < 256; ++b) {
        if (b == 0x1b)
            continue;
        const decoded_key k = decode(std::string(1, static_cast<char>(b)), term_family::xterm, true);
        EXPECT_EQ(k.status, decode_status::key);
        EXPECT_EQ(k.length, 1);
        EXPECT_EQ(k.ch, b == 0 ? 0 : b);
        // The key stream's path for ordinary bytes gives the same code.
        EXPECT_EQ(single_byte_codes[b].ch, k.ch) << b;
        EXPECT_EQ(single_byte_codes[b].scan, k.scan) << b;
    }
}

TEST(TermKeys, FamiliesDifferOnlyWhereTheirStringsDo)
{
    const std::vector<key_case> shifted_f = {
        {"\x1b[25~", 0x00, 0x56}, {"\x1b[26~", 0x00, 0x57}, {"\x1b[28~", 0x00, 0x58}, {"\x1b[29~", 0x00, 0x59},
        {"\x1b[31~", 0x00, 0x5a}, {"\x1b[32~", 0x00, 0x5b}, {"\x1b[33~", 0x00, 0x5c}, {"\x1b[34~", 0x00, 0x5d},
    };
    for (term_family f : {term_family::linux_console, term_family::rxvt, term_family::vt220})
        expect_keys(shifted_f, f);
    for (const key_case& c : shifted_f) // xterm's F13..F20: no PC key
        EXPECT_EQ(decode(c.bytes, term_family::xterm, true).status, decode_status::not_sequence) << show(c.bytes);

    expect_keys({
        {"\x1b[[A", 0x00, 0x3b}, {"\x1b[[B", 0x00, 0x3c}, {"\x1b[[E", 0x00, 0x3f}, // Linux console F1..F5
    }, term_family::linux_console);
    expect_keys({
        {"\x1b[23$", 0x00, 0x87}, {"\x1b[24$", 0x00, 0x88}, // Shift+F11, Shift+F12
        {"\x1b[11^", 0x00, 0x5e}, {"\x1b[24^", 0x00, 0x8a}, // Ctrl+F1, Ctrl+F12
        {"\x1b[11@", 0x00, 0x5e},                           // Ctrl+Shift+F1
        {"\x1b[25^", 0x00, 0x60},                           // Ctrl+Shift+F3: Ctrl+F3
        {"\x1b[a", 0xe0, 0x48}, {"\x1b[d", 0xe0, 0x4b},     // Shift+Up, Shift+Left
        {"\x1bOa", 0xe0, 0x8d}, {"\x1bOd", 0xe0, 0x73},     // Ctrl+Up, Ctrl+Left
        {"\x1b[2^", 0xe0, 0x92}, {"\x1b[3$", 0xe0, 0x53},   // Ctrl+Ins, Shift+Del
        {"\x1b[5^", 0xe0, 0x84}, {"\x1b[6^", 0xe0, 0x76},   // Ctrl+PgUp, Ctrl+PgDn
        // The keypad in keypad transmit mode, which rxvt sends so with Num
        // Lock off: the keypad's own keys (with it on, the digits).
        {"\x1bOw", 0x00, 0x47}, {"\x1bOx", 0x00, 0x48}, {"\x1bOy", 0x00, 0x49}, {"\x1bOt", 0x00, 0x4b},
        {"\x1bOu", 0x00, 0x4c}, {"\x1bOv", 0x00, 0x4d}, {"\x1bOq", 0x00, 0x4f}, {"\x1bOr", 0x00, 0x50},
        {"\x1bOs", 0x00, 0x51}, {"\x1bOp", 0x00, 0x52}, {"\x1bOn", 0x00, 0x53},
        {"\x1bOM", 0x0d, 0xe0}, {"\x1bOk", 0x2b, 0x4e},   // keypad Enter and + as ever
    }, term_family::rxvt);
    // st sends its keypad arrows so with Num Lock off; xterm its digits
    // with Num Lock on.
    expect_keys({{"\x1bOx", 0x00, 0x48}, {"\x1bOt", 0x00, 0x4b}, {"\x1bOv", 0x00, 0x4d}, {"\x1bOr", 0x00, 0x50},
                 {"\x1bOw", 0x37, 0x47}}, term_family::st);
    expect_keys({{"\x1bOw", 0x37, 0x47}, {"\x1bOx", 0x38, 0x48}, {"\x1bOn", 0x2e, 0x53}}, term_family::xterm);
    // mlterm and zutty: xterm's strings, the keypad as rxvt sends it.
    expect_keys({{"\x1bOw", 0x00, 0x47}, {"\x1bOp", 0x00, 0x52}, {"\x1bOP", 0x00, 0x3b}, {"\x1b[1;2P", 0x00, 0x54}},
                term_family::mlterm);
    for (const char* s : {"\x1b[25~", "\x1b[34~"}) // F13 and F20, as in xterm: no PC key
        EXPECT_EQ(decode_key(reinterpret_cast<const uint8_t*>(s), std::strlen(s), term_family::mlterm, false).status,
                  decode_status::not_sequence)
            << s;
}

// clang-format on

TEST(TermKeys, StEditingKeysOutsideKeypadMode)
{
    const std::vector<key_case> st{
        // bytes          ch    scan
        {"\x1b[P", 0xe0, 0x53},  // Delete: DCH
        {"\x1b[4h", 0xe0, 0x52}, // Insert: IRM set
        {"\x1b[4l", 0xe0, 0x52}, // Shift+Insert: a gray key shows no Shift
        {"\x1b[L", 0xe0, 0x92},  // Ctrl+Insert
        {"\x1b[M", 0xe0, 0x93},  // Ctrl+Delete
        {"\x1b[2K", 0xe0, 0x53}, // Shift+Delete
        {"\x1b[2J", 0xe0, 0x47}, // Shift+Home
        {"\x1b[J", 0xe0, 0x75},  // Ctrl+End
        {"\x1b[K", 0xe0, 0x4f},  // Shift+End
        {"\x1b[3~", 0xe0, 0x53}, // and in keypad mode, as everywhere
        {"\x1bOP", 0x00, 0x3b},  // F1 stays F1
    };
    expect_keys(st, term_family::st);
    // Elsewhere CSI P is F1, and the others are no keys.
    expect_keys({{"\x1b[P", 0x00, 0x3b}}, term_family::xterm);
    for (const char* s : {"\x1b[4h", "\x1b[L", "\x1b[2K"})
        EXPECT_EQ(decode(s, term_family::xterm, true).status, decode_status::not_sequence) << show(s);
}

TEST(TermKeys, FamilyFromTerm)
{
    const std::pair<const char*, term_family> rows[] = {
        {nullptr, term_family::xterm},
        {"", term_family::xterm},
        {"xterm-256color", term_family::xterm},
        {"screen", term_family::xterm},
        {"tmux-256color", term_family::xterm},
        {"alacritty", term_family::xterm},
        {"linux", term_family::linux_console},
        {"rxvt-unicode-256color", term_family::rxvt},
        {"rxvt", term_family::rxvt},
        {"vt220", term_family::vt220},
        {"vt100", term_family::vt220},
        {"putty", term_family::vt220},
        {"linuxish", term_family::xterm},
        {"vte", term_family::xterm},
        {"st-256color", term_family::st},
        {"st", term_family::st},
        {"stterm", term_family::xterm},
        {"mlterm", term_family::mlterm},
        {"mlterm-256color", term_family::mlterm},
    };
    for (const auto& [term, family] : rows)
        EXPECT_EQ(term_family_from_name(term), family) << (term != nullptr ? term : "(unset)");
}

TEST(TermKeys, PrefixesWaitForMoreBytes)
{
    for (const char* prefix : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1b[1;5", "\x1bO", "\x1bO2", "\x1b[[",
                               "\x1b\x1b", "\x1b\x1b[", "\x1b\x1b[1;5", "\x1b[27;5;9", "\x1b[23"})
        EXPECT_EQ(decode(prefix, term_family::xterm, true).status, decode_status::need_more) << show(prefix);
}

TEST(TermKeys, PrefixesResolveWhenNothingMoreComes)
{
    struct row {
        std::string bytes;
        decode_status status;
        uint8_t length, ch, scan;
    };
    const row rows[] = {
        {"\x1b", decode_status::key, 1, 0x1b, 0x01},     // the Esc key
        {"\x1b\x1b", decode_status::key, 1, 0x1b, 0x01}, // Esc, then Esc again
        {"\x1b[", decode_status::key, 2, 0x00, 0x1a},    // Alt+[
        {"\x1bO", decode_status::key, 2, 0x00, 0x18},    // Alt+O
        {"\x1b[1;5", decode_status::not_sequence, 0, 0, 0}, {"\x1b[[", decode_status::not_sequence, 0, 0, 0},
    };
    for (const row& r : rows) {
        const decoded_key k = decode(r.bytes, term_family::xterm, false);
        EXPECT_EQ(k.status, r.status) << show(r.bytes);
        EXPECT_EQ(k.length, r.length) << show(r.bytes);
        EXPECT_EQ(k.ch, r.ch) << show(r.bytes);
        EXPECT_EQ(k.scan, r.scan) << show(r.bytes);
    }
}

TEST(TermKeys, NewKeyAfterAnEscPrefixEndsIt)
{
    // ESC [ or ESC O followed by a byte that cannot go on: Alt with the
    // bracket or O, and the byte starts the next key.
    for (const char* s : {"\x1b[\x1b", "\x1b[\x01", "\x1bO\x1b", "\x1bO\r"}) {
        const decoded_key k = decode(s, term_family::xterm, true);
        EXPECT_EQ(k.status, decode_status::key) << show(s);
        EXPECT_EQ(k.length, 2) << show(s);
        EXPECT_EQ(k.ch, 0x00) << show(s);
    }
}

// SS3 forms that some terminals send behind CSI: qterminal's keypad 5 with
// Num Lock off, terminology's Alt+F1..F4 (and its other modified F1..F4).
TEST(TermKeys, Ss3FormsBehindCsi)
{
    // clang-format off
    expect_keys({
        {"\x1b[OE",   0x00, 0x4c}, // keypad 5, Num Lock off
        {"\x1b[O3P",  0x00, 0x68}, // Alt+F1
        {"\x1b[O3S",  0x00, 0x6b}, // Alt+F4
        {"\x1b[O5P",  0x00, 0x5e}, // Ctrl+F1
        {"\x1b[O2Q",  0x00, 0x55}, // Shift+F2
    }, term_family::xterm);
    // clang-format on
    // What is no SS3 key behind it stays its bytes, focus-out's CSI O too.
    for (const std::string& s : {std::string("\x1b[Oz"), std::string("\x1b[O3"), std::string("\x1b[O")})
        EXPECT_EQ(decode(s, term_family::xterm, false).status, decode_status::not_sequence) << show(s);
}

TEST(TermKeys, UnknownSequences)
{
    const std::string overlong = "\x1b[" + std::string(40, '1') + "~";
    for (const std::string& s :
         {std::string("\x1b[99~"), std::string("\x1b[200~"), std::string("\x1b[<0;1;1M"), std::string("\x1b[?1;2c"),
          std::string("\x1b[1;5X"), std::string("\x1bOz"), std::string("\x1b\xe9"), std::string("\x1b[1 q"),
          std::string("\x1b[2;5A"), std::string("\x1b[1;2;3;4u"), std::string("\x1b[9999999999~"),
          std::string("\x1b[200;5u"), overlong, std::string("\x1b[") + std::string(40, '1')})
        EXPECT_EQ(decode(s, term_family::xterm, true).status, decode_status::not_sequence) << show(s);
}

// A fill that hands out scripted chunks; an empty chunk is a quiet pause, and
// the end of the script is the end of the input.
struct script {
    std::vector<std::string> chunks;
    size_t next = 0;
    bool fail_at_end = false;
    bool utf8 = false;
    bool timed = false;
    bool backspace_is_del = false;
    const terminfo_keys* terminfo = nullptr; // the entry's strings, as the terminal's setup keeps them
};
script* active = nullptr;

fill_result scripted_fill(uint8_t* into, size_t room, size_t* got, bool)
{
    script& s = *active;
    if (s.next == s.chunks.size())
        return s.fail_at_end ? fill_result::failed : fill_result::ended;
    const std::string& c = s.chunks[s.next++];
    if (c.empty())
        return fill_result::quiet;
    EXPECT_LE(c.size(), room);
    std::copy(c.begin(), c.end(), into);
    *got = c.size();
    return fill_result::data;
}

std::vector<reply_report>* replies_taken = nullptr;
void take_reply(const reply_report& r) { replies_taken->push_back(r); }

// How keys_of takes the keys: next_keystroke, one at a time; or runs of
// ordinary keys up to a q, as the display takes them from a file, between
// keys from next_keystroke.
enum class path : uint8_t { keys, runs };
constexpr int from_a_run = -2; // a key taken in a run: its scan code is not given

// The keys of a script; replies: replies are expected, and taken out into
// it.
std::vector<std::pair<int, int>> keys_of(script s, size_t limit = 1000, path how = path::keys,
                                         std::vector<reply_report>* replies = nullptr)
{
    static key_stream stream;
    stream = key_stream{};
    stream.utf8 = s.utf8;
    stream.timed = s.timed;
    stream.backspace_is_del = s.backspace_is_del;
    stream.terminfo = s.terminfo;
    stream.entry_led_otherwise = s.terminfo != nullptr && terminfo_has_strings_led_otherwise(*s.terminfo);
    replies_taken = replies;
    stream.on_reply = replies != nullptr ? take_reply : nullptr;
    active = &s;
    std::vector<std::pair<int, int>> keys;
    while (keys.size() < limit) {
        if (how == path::runs) {
            const uint8_t* run = nullptr;
            const size_t n = take_ordinary_keys(stream, &run, 'q');
            for (size_t i = 0; i < n; ++i)
                keys.emplace_back(run[i], from_a_run);
            if (n > 0)
                continue;
        }
        const keystroke k = next_keystroke(stream, scripted_fill);
        if (k.result == next_result::ended)
            break;
        if (k.result == next_result::failed) {
            keys.emplace_back(-1, -1);
            break;
        }
        keys.emplace_back(k.ch, k.scan);
    }
    return keys;
}

// Random bytes, with many ESCs, UTF-8 lead and continuation bytes, NULs, DELs
// and q, cut into random reads and quiet pauses, with and without UTF-8, as
// a terminal's and as a pipe's; and the edges: a lead byte last in a read,
// before a continuation byte, before another lead byte.
std::vector<script> random_scripts()
{
    std::mt19937 rng(11);
    const std::string pool = std::string("\x1b\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\xdf\xf4\xf5\x80\xbf"
                                         "aZ[O~;1q\x7f\x08") +
                             '\0';
    std::vector<script> scripts;
    for (int run = 0; run < 200; ++run) {
        script sc;
        sc.utf8 = run % 2 == 0;
        sc.timed = run % 4 < 2;
        sc.backspace_is_del = run % 8 < 4;
        std::string chunk;
        for (int i = 0; i < 300; ++i) {
            chunk += rng() % 2 == 0 ? pool[rng() % pool.size()] : static_cast<char>(rng() % 256);
            if (rng() % 17 == 0) {
                sc.chunks.push_back(chunk);
                chunk.clear();
            }
            if (rng() % 61 == 0)
                sc.chunks.emplace_back(); // quiet
        }
        sc.chunks.push_back(chunk);
        scripts.push_back(sc);
    }
    for (const char* edge : {"\xc3", "\xc3\xa9", "\xc3\xc3\xa9", "\xe2\x82",
                             "\xc3"
                             "a",
                             "\xf4\x1b[A"}) {
        for (bool utf8 : {false, true}) {
            script sc;
            sc.utf8 = utf8;
            sc.chunks = {edge, "\xa9x", "", "\xc3", "\x1b"};
            scripts.push_back(sc);
        }
    }
    return scripts;
}

// A run of ordinary keys holds the keys that one at a time gives, each its
// byte as its character code, none that holds a scan code back (NUL, Ctrl+2,
// is the extended prefix and its scan code) and no q; each key after it is
// as one at a time gives it.
TEST(KeyStream, RunsOfOrdinaryKeysMatchKeysOneAtATime)
{
    size_t in_runs = 0;
    for (const script& sc : random_scripts()) {
        const std::vector<std::pair<int, int>> general = keys_of(sc, 100000);
        const std::vector<std::pair<int, int>> runs = keys_of(sc, 100000, path::runs);
        ASSERT_EQ(runs.size(), general.size()) << show(sc.chunks[0]);
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, general[i].first) << show(sc.chunks[0]) << " key " << i;
            if (runs[i].second != from_a_run) {
                EXPECT_EQ(runs[i].second, general[i].second) << show(sc.chunks[0]) << " key " << i;
                continue;
            }
            ++in_runs;
            EXPECT_NE(general[i].first, 0x00) << show(sc.chunks[0]) << " key " << i;
            EXPECT_NE(general[i].first, 'q') << show(sc.chunks[0]) << " key " << i;
            EXPECT_FALSE(general[i].first == 0xe0 && general[i].second != 0) << show(sc.chunks[0]) << " key " << i;
        }
    }
    EXPECT_GT(in_runs, 10000U); // most keys came in runs
}

TEST(KeyStream, SplitSequencesDecodeAsWhole)
{
    const std::string input = "a\x1b[1;5Dq\x1bOP\x1b\x1b[A\x1b[24;3~z\x1bx";
    const std::vector<std::pair<int, int>> expected{{0x61, 0x1e}, {0xe0, 0x73}, {0x71, 0x10}, {0x00, 0x3b},
                                                    {0x00, 0x98}, {0x00, 0x8c}, {0x7a, 0x2c}, {0x00, 0x2d}};
    EXPECT_EQ(keys_of({{input}}), expected);
    for (size_t cut = 1; cut < input.size(); ++cut)
        EXPECT_EQ(keys_of({{input.substr(0, cut), input.substr(cut)}}), expected) << "cut at " << cut;
    script bytewise;
    for (char c : input)
        bytewise.chunks.emplace_back(1, c);
    EXPECT_EQ(keys_of(bytewise), expected);
}

TEST(KeyStream, QuietInsideASequenceEndsIt)
{
    // The terminal went quiet after ESC: that was the Esc key.
    EXPECT_EQ(keys_of({{"\x1b", "", "[A"}}),
              (std::vector<std::pair<int, int>>{{0x1b, 0x01}, {0x5b, 0x1a}, {0x41, 0x1e}}));
    EXPECT_EQ(keys_of({{"\x1b[", "", "x"}}), (std::vector<std::pair<int, int>>{{0x00, 0x1a}, {0x78, 0x2d}}));
}

TEST(KeyStream, UnknownAndCutOffSequencesComeOutAsTheirBytes)
{
    const std::vector<std::pair<std::string, std::vector<int>>> rows{
        {"\x1b[99~", {0x1b, '[', '9', '9', '~'}},
        {"\x1b[1;", {0x1b, '[', '1', ';'}}, // the input ends inside it
        {"\x1b[<0;1;1M", {0x1b, '[', '<', '0', ';', '1', ';', '1', 'M'}},
        {"\x1b\xe9", {0x1b, 0xe9}},
    };
    for (const auto& [bytes, chars] : rows) {
        std::vector<int> got;
        for (const auto& k : keys_of({{bytes}}))
            got.push_back(k.first);
        EXPECT_EQ(got, chars) << show(bytes);
    }
}

// The keys of bytes, found by the decoders alone, one key at a time over
// the whole input: what the key stream must give, whatever its short cuts.
std::vector<std::pair<int, int>> reference_keys(const std::string& input, bool utf8)
{
    std::vector<std::pair<int, int>> keys;
    const auto* at = reinterpret_cast<const uint8_t*>(input.data());
    size_t left = input.size();
    while (left > 0) {
        const utf8_char u = utf8 ? decode_utf8_cp437(at, left, false) : utf8_char{utf8_status::not_character, 0, 0};
        decoded_key k = u.status == utf8_status::character ? decoded_key{decode_status::key, u.length, u.byte, 0}
                                                           : decode_key(at, left, term_family::xterm, false);
        if (k.status != decode_status::key)
            k = decode_key(at, 1, term_family::xterm, false);
        keys.emplace_back(k.ch, k.scan);
        at += k.length;
        left -= k.length;
    }
    return keys;
}

TEST(KeyStream, ShortCutsGiveWhatTheDecodersGive)
{
    // Random bytes, with ESC and UTF-8 lead bytes often, so that ordinary
    // bytes, sequences and characters stand next to each other.
    std::mt19937 rng(11);
    const char pool[] = "\x1b[1;5A~Oa\xc3\xa9\xe2\x96\x91\xe0\x80\xff";
    for (int round = 0; round < 200; ++round) {
        std::string input;
        for (int i = 0; i < 300; ++i)
            input += rng() % 2 == 0 ? static_cast<char>(rng() % 256) : pool[rng() % (sizeof pool - 1)];
        for (const bool utf8 : {false, true}) {
            script s{{input}};
            s.utf8 = utf8;
            ASSERT_EQ(keys_of(s, 100000), reference_keys(input, utf8)) << "round " << round << " utf8 " << utf8;
        }
    }
}

TEST(KeyStream, EveryByteIsHandedOutOnceAcrossManyReads)
{
    // More than one buffer's worth, with sequences straddling the reads.
    std::string input;
    for (int i = 0; i < 30000; ++i)
        input += i % 3 == 0 ? "\x1b[A" : i % 3 == 1 ? "b" : "\x1b[1;5";
    script s;
    for (size_t at = 0; at < input.size(); at += 1000)
        s.chunks.push_back(input.substr(at, 1000));
    const auto keys = keys_of(s, 100000);
    // "ESC [ 1 ; 5" is cut off by the ESC after it: its five bytes come out one each.
    EXPECT_EQ(keys.size(), 10000U + 10000U + 10000U * 5U);
}

TEST(KeyStream, ReadFailureHandsOutWhatWasHeldFirst)
{
    script s{{"a\x1b"}, 0, true};
    EXPECT_EQ(keys_of(s), (std::vector<std::pair<int, int>>{{0x61, 0x1e}, {0x1b, 0x01}, {-1, -1}}));
}

TEST(KeyStream, ReportsWithNoPcKeyAreTakenAndShowNothing)
{
    EXPECT_EQ(keys_of({{"\x1b[57441u\x1b[97:65;2;65ua\x1b[57441;2u"}}),
              (std::vector<std::pair<int, int>>{{0x41, 0x1e}, {0x61, 0x1e}}));
    EXPECT_EQ(keys_of({{"\x1b[5744", "1u", "b"}}), (std::vector<std::pair<int, int>>{{0x62, 0x30}}));
}

// win32-input-mode records, CSI Vk ; Sc ; Uc ; Kd ; Cs ; Rc _, as xterm.js and
// Windows Terminal send them: each key down and up, each modifier its own
// records first, Num Lock's flag never set.
TEST(KeyStream, Win32InputModeRecordsAsTheConsoleGivesThem)
{
    using keys = std::vector<std::pair<int, int>>;
    struct row {
        const char* what;
        std::string records;
        keys expected;
    };
    const std::string shift_down = "\x1b[16;42;0;1;16;1_";
    const std::string shift_up = "\x1b[16;42;0;0;0;1_";
    const std::string ctrl_down = "\x1b[17;29;0;1;8;1_";
    const std::string alt_down = "\x1b[18;56;0;1;2;1_";
    const std::string alt_up = "\x1b[18;56;0;0;0;1_";
    // clang-format off
    const row rows[] = {
        {"F1 down and up",        "\x1b[112;59;0;1;0;1_\x1b[112;59;0;0;0;1_",               {{0x00, 0x3b}}},
        {"Shift+A",               shift_down + "\x1b[65;30;65;1;16;1_\x1b[65;30;65;0;16;1_" + shift_up,
                                                                                             {{0x41, 0x1e}}},
        {"Shift+F1",              shift_down + "\x1b[112;59;0;1;16;1_",                     {{0x00, 0x54}}},
        {"Ctrl+Tab",              ctrl_down + "\x1b[9;15;9;1;8;1_",                         {{0x00, 0x94}}},
        {"Ctrl+Enter",            ctrl_down + "\x1b[13;28;10;1;8;1_",                       {{0x0a, 0x1c}}},
        {"Alt+Enter",             alt_down + "\x1b[13;28;13;1;2;1_",                        {{0x00, 0x1c}}},
        {"Alt+Esc",               alt_down + "\x1b[27;1;27;1;2;1_",                         {{0x00, 0x01}}},
        {"Up, gray",              "\x1b[38;72;0;1;256;1_",                                  {{0xe0, 0x48}}},
        {"keypad 8, a digit",     "\x1b[104;72;56;1;0;1_",                                  {{0x38, 0x48}}},
        {"keypad Up, no digit",   "\x1b[38;72;0;1;0;1_",                                    {{0x00, 0x48}}},
        {"Shift+keypad 8 off",    shift_down + "\x1b[104;72;56;1;16;1_",                    {{0x38, 0x48}}},
        {"keypad Enter",          "\x1b[13;28;13;1;256;1_",                                 {{0x0d, 0xe0}}},
        {"keypad . as ,",         "\x1b[110;83;44;1;0;1_",                                  {{0x2e, 0x53}}},
        {"a repeated three times", "\x1b[65;30;97;1;0;3_",                      {{0x61, 0x1e}, {0x61, 0x1e}, {0x61, 0x1e}}},
        {"a field left out",      "\x1b[65;30;97;1_",                                       {{0x61, 0x1e}}},
        {"é, code page 437",      "\x1b[0;0;233;1;0;1_",                                    {{0x82, 0x00}}},
        {"😀 as two halves",      "\x1b[0;0;55357;1;0;1_\x1b[0;0;56832;1;0;1_",
                                                         {{0xf0, 0x00}, {0x9f, 0x00}, {0x98, 0x00}, {0x80, 0x00}}},
        {"half a character",      "\x1b[0;0;56832;1;0;1_a",                                 {{0x61, 0x1e}}},
        {"Alt and 1 3 0 typed",   alt_down + "\x1b[97;79;0;1;2;1_\x1b[99;81;0;1;2;1_\x1b[96;82;0;1;2;1_"
                                  "\x1b[18;56;233;0;0;1_",                                  {{0x82, 0x00}}},
        {"Alt up after a letter", alt_down + "\x1b[65;30;97;1;2;1_" + alt_up.substr(0, 8) + "97;0;0;1_",
                                                                                             {{0x00, 0x1e}}},
        {"a modifier alone",      ctrl_down + alt_down + shift_down,                         {}},
        {"seven fields",          "\x1b[65;30;97;1;0;1;1_a",                                {{0x61, 0x1e}}},
        {"a field too large",     "\x1b[65;300;97;1;0;1_a",                                 {{0x61, 0x1e}}},
        {"key down as 2",         "\x1b[65;30;97;2;0;1_a",                                  {{0x61, 0x1e}}},
        {"no field at all",       "\x1b[_",                               {{0x1b, 0x01}, {0x5b, 0x1a}, {0x5f, 0x0c}}},
    };
    // clang-format on
    for (const row& r : rows) {
        EXPECT_EQ(keys_of({{r.records}}), r.expected) << r.what;
        for (size_t cut = 1; cut < r.records.size(); ++cut)
            EXPECT_EQ(keys_of({{r.records.substr(0, cut), r.records.substr(cut)}}), r.expected)
                << r.what << ", cut at " << cut;
        script bytewise;
        for (const char c : r.records)
            bytewise.chunks.emplace_back(1, c);
        EXPECT_EQ(keys_of(bytewise), r.expected) << r.what << ", a byte a read";
    }
}

TEST(KeyStream, Win32RecordsCutOffOrOverlongLeaveNothingStuck)
{
    // Cut off by the end of input or by the terminal going quiet: its
    // bytes, as any sequence cut off (ESC [ alone being Alt+[); then the
    // next record reads whole.
    const std::string f1 = "\x1b[112;59;0;1;0;1_";
    for (size_t cut = 1; cut < f1.size(); ++cut) {
        const size_t shown = cut == 2 ? 1 : cut;
        const auto ended = keys_of({{f1.substr(0, cut)}});
        EXPECT_EQ(ended.size(), shown) << "ended at " << cut;
        auto quiet = keys_of({{f1.substr(0, cut), "", f1}});
        ASSERT_EQ(quiet.size(), shown + 1) << "quiet at " << cut;
        EXPECT_EQ(quiet.back(), (std::pair<int, int>{0x00, 0x3b}));
    }
    // Longer than a record is (zeros before its fields): no key, whole or
    // cut across reads, and the record after it whole. Longer than a record
    // is waited for, or cut off: its bytes, none held back.
    using keys = std::vector<std::pair<int, int>>;
    const std::string overlong = "\x1b[" + std::string(30, '0') + "65;30;97;1;0;1_";
    static_assert(2 + 30 + 15 <= max_record_length);
    EXPECT_EQ(keys_of({{overlong + f1}}), (keys{{0x00, 0x3b}}));
    for (const size_t cut : {size_t{2}, size_t{20}, size_t{33}, overlong.size() - 1})
        EXPECT_EQ(keys_of({{overlong.substr(0, cut), overlong.substr(cut) + f1}}), (keys{{0x00, 0x3b}})) << cut;
    const std::string beyond = "\x1b[" + std::string(max_record_length, '0') + "65;30;97;1;0;1_";
    const auto as_bytes = keys_of({{beyond + f1}});
    ASSERT_EQ(as_bytes.size(), beyond.size() + 1);
    EXPECT_EQ(as_bytes.back(), (std::pair<int, int>{0x00, 0x3b}));
    const auto cut_off = keys_of({{overlong.substr(0, 40)}});
    EXPECT_EQ(cut_off.size(), 40U);
}

// An entry whose key strings begin with a control byte or the 8-bit CSI:
// Wyse's and TVI's F1 and F2 (^A @ CR, ^A A CR), QNX's F3 (^^ r),
// xterm-8bit's Up (CSI A as 0x9B A). Such a byte waits for the rest as ESC
// does, and alone, or before what no string goes on with, is its own key.
TEST(KeyStream, EntryStringsLedByAnotherByteThanEsc)
{
    using keys = std::vector<std::pair<int, int>>;
    terminfo_keys entry{};
    for (const auto& [name, value] : {std::pair{"kf1", "\x01@\r"},
                                      {"kf2", "\x01"
                                              "A\r"},
                                      {"kf3", "\x1er"},
                                      {"kcuu1", "\x9b"
                                                "A"}})
        terminfo_add(entry, name, reinterpret_cast<const uint8_t*>(value), std::strlen(value), false);
    terminfo_keep_differences(entry, term_family::xterm);
    struct row {
        std::vector<std::string> chunks;
        keys expected;
    };
    const row rows[] = {
        {{"\x01@\r\x01"
          "A\r\x1er\x9b"
          "A"},
         {{0x00, 0x3b}, {0x00, 0x3c}, {0x00, 0x3d}, {0xe0, 0x48}}},
        {{"\x01", "@", "\r"}, {{0x00, 0x3b}}},                      // across reads
        {{"\x01", "", "x"}, {{0x01, 0x1e}, {0x78, 0x2d}}},          // Ctrl+A, then quiet
        {{"\x01x"}, {{0x01, 0x1e}, {0x78, 0x2d}}},                  // no string goes on with x
        {{"\x01@"}, {{0x01, 0x1e}, {0x40, 0x03}}},                  // cut off by the end
        {{"ab\x1bOP"}, {{0x61, 0x1e}, {0x62, 0x30}, {0x00, 0x3b}}}, // the rest as ever
    };
    for (const bool utf8 : {false, true}) {
        for (const row& r : rows) {
            script s{r.chunks};
            s.utf8 = utf8;
            s.terminfo = &entry;
            EXPECT_EQ(keys_of(s), r.expected) << show(r.chunks[0]) << (utf8 ? " in UTF-8" : "");
        }
    }
    script without{{"\x01@\r"}}; // no such entry: three keys
    EXPECT_EQ(keys_of(without).size(), 3U);
}

TEST(KeyStream, BsIsCtrlBackspaceOnlyOnceAModifyOtherKeysReportCame)
{
    // Where Backspace sends DEL, BS is Ctrl+H (0x08) until the terminal
    // shows that it sends Ctrl+H as a report (tmux takes modifyOtherKeys and
    // sends BS for Ctrl+H all the same); from the next key on, BS is
    // Ctrl+Backspace (0x7f). A CSI u report or another tilde form shows
    // nothing of the kind.
    script s{{"\x08", "\x1b[104;5u\x08", "\x1b[3;5~\x08", "\x1b[27;5;9~\x08", "\x08"}};
    s.backspace_is_del = true;
    std::vector<int> chars;
    for (const auto& k : keys_of(s))
        chars.push_back(k.first);
    EXPECT_EQ(chars, (std::vector<int>{0x08, 0x08, 0x08, 0xe0, 0x08, 0x00, 0x7f, 0x7f}));
    script pipe{{"\x1b[27;5;9~\x08"}}; // Backspace as BS: nothing to tell apart
    EXPECT_EQ(keys_of(pipe).back().first, 0x08);
}

TEST(KeyStream, EscEscInOneReadIsAltEscOnATerminal)
{
    struct row {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::pair<int, int>> timed, untimed;
    };
    const std::pair<int, int> esc{0x1b, 0x01}, alt_esc{0x00, 0x01}, alt_up{0x00, 0x98}, a{0x61, 0x1e},
        alt_a{0x00, 0x1e};
    const std::vector<row> rows{
        {"one read", {"\x1b\x1b"}, {alt_esc}, {esc, esc}},
        {"one read, then a key",
         {"\x1b\x1b"
          "a"},
         {alt_esc, a},
         {esc, alt_a}},
        {"after a key in the same read", {"a\x1b\x1b"}, {a, alt_esc}, {a, esc, esc}},
        {"two reads: a held Esc", {"\x1b", "\x1b"}, {esc, esc}, {esc, esc}},
        {"two reads with a pause", {"\x1b", "", "\x1b"}, {esc, esc}, {esc, esc}},
        {"Alt+Up is still Alt+Up", {"\x1b\x1b[A"}, {alt_up}, {alt_up}},
        {"Alt+Up in two reads", {"\x1b\x1b", "[A"}, {alt_up}, {alt_up}},
    };
    for (const row& r : rows) {
        script timed{r.chunks};
        timed.timed = true;
        EXPECT_EQ(keys_of(timed), r.timed) << r.what;
        EXPECT_EQ(keys_of({r.chunks}), r.untimed) << r.what << ", from a pipe";
    }
}

// The character codes of the keys, for tests of characters.
std::vector<int> chars_of(const script& s)
{
    std::vector<int> chars;
    for (const auto& k : keys_of(s))
        chars.push_back(k.first);
    return chars;
}

TEST(KeyStream, TakesUtf8CharactersWhole)
{
    struct row {
        const char* what;
        std::vector<std::string> script;
        std::vector<int> utf8, bytes; // characters handed out with UTF-8 on, and off
    };
    const std::vector<row> rows{
        {"e acute, u umlaut, pound",
         {"\xc3\xa9\xc3\xbc\xc2\xa3"},
         {0x82, 0x81, 0x9c},
         {0xc3, 0xa9, 0xc3, 0xbc, 0xc2, 0xa3}},
        {"split across reads",
         {"a\xc3", "\xa9"
                   "b"},
         {'a', 0x82, 'b'},
         {'a', 0xc3, 0xa9, 'b'}},
        {"three bytes a read each", {"\xe2", "\x96", "\x91"}, {0xb0}, {0xe2, 0x96, 0x91}},
        {"quiet inside it: its bytes", {"\xc3", "", "\xa9"}, {0xc3, 0xa9}, {0xc3, 0xa9}},
        {"input ends inside it", {"a\xe2\x96"}, {'a', 0xe2, 0x96}, {'a', 0xe2, 0x96}},
        {"not on the page: its bytes", {"\xe2\x82\xac"}, {0xe2, 0x82, 0xac}, {0xe2, 0x82, 0xac}},
        {"malformed among keys", {"\xa9\x1b[A\xc3q"}, {0xa9, 0xe0, 0xc3, 'q'}, {0xa9, 0xe0, 0xc3, 'q'}},
    };
    for (const row& r : rows) {
        script utf8{r.script};
        utf8.utf8 = true;
        EXPECT_EQ(chars_of(utf8), r.utf8) << r.what;
        EXPECT_EQ(chars_of({r.script}), r.bytes) << r.what;
    }
}

TEST(KeyStream, EndOfInputWithNothingHeld) { EXPECT_TRUE(keys_of({}).empty()); }

// Replies to keyhex's queries, read from the stream as a terminal sends
// them: never a key, whatever their length, and no typed key taken for one.
struct reply_row {
    const char* what;
    std::vector<std::string> chunks; // "" is the terminal going quiet
    std::string keys;                // the characters of the keys shown
    std::vector<reply_report> replies;
};

std::string characters(const std::vector<std::pair<int, int>>& keys)
{
    std::string out;
    for (const auto& k : keys)
        out += static_cast<char>(k.first);
    return out;
}

} // namespace

void PrintTo(const reply_report& r, std::ostream* os)
{
    *os << "{kind " << static_cast<int>(r.kind) << ", " << r.value << ", " << r.setting << "}";
}

namespace {

TEST(KeyStream, RepliesAreTakenOutWhateverTheirLength)
{
    using k = reply_kind;
    const std::string digits(50000, '7');
    const std::string long_da1 = "\x1b[?" + std::string(31 * 2, ';') + "62c"; // 67 bytes
    const std::string long_name = "\x1bP>|" + std::string(300, 'n') + "\x1b\\";
    // clang-format off
    const std::vector<reply_row> rows{
        {"DA1, then a key",        {"\x1b[?64;1;2c", "a"},         "a", {{k::primary_attributes, 64, 1}}},
        {"kitty flags",            {"\x1b[?0ub"},                  "b", {{k::kitty_flags, 0, 0}}},
        {"DA2",                    {"\x1b[>41;379;0c"},            "",  {{k::secondary_attributes, 41, 379}}},
        {"DECRPM",                 {"\x1b[?1;1$yx"},               "x", {{k::mode_report, 1, 1}}},
        {"XTQMODKEYS",             {"\x1b[>4;1m"},                 "",  {{k::modify_keys, 4, 1}}},
        {"XTVERSION, xterm",       {"\x1bP>|XTerm(379)\x1b\\"},   "",  {{k::version, 1, 0}}},
        {"XTVERSION, kitty",       {"\x1bP>|kitty(0.26.5)\x1b\\"}, "", {{k::version, 0, 0}}},
        {"a 67-byte DA1",          {long_da1 + "z"},               "z", {{k::primary_attributes, 0, 0}}},
        {"a 300-byte name",        {long_name + "z"},              "z", {{k::version, 0, 0}}},
        {"100 KB of digits",       {"\x1b[?", digits, digits, "c", "z"}, "z", {{k::primary_attributes, 0xffffff, 0}}},
        {"digits cut by quiet",    {"\x1b[?" + digits, "", "z"},   "z", {}},
        {"a DCS ended by BEL",     {"\x1bP>|XTerm(379)\x07z"},     "z", {{k::version, 1, 0}}},
        {"a DCS with C1 ST",       {"\x1bP>|tmux 3.3a\x9cz"},      "z", {{k::version, 1, 0}}},
        {"a DCS with no ST",       {"\x1bP>|XTerm(379)", "", "z"}, "z", {}},
        {"ST split across reads",  {"\x1bP>|XTerm(379)\x1b", "\\z"}, "z", {{k::version, 1, 0}}},
        {"a key cuts a DCS",       {"\x1bP>|XTerm(379)\x1bOP"},     std::string("\0", 1), {}},
        {"a reply split up",       {"\x1b", "[", "?", "6", "2;", "c", "z"}, "z", {{k::primary_attributes, 62, 0}}},
        {"its end in a later read", {"\x1b[?0", "u"},             "",  {{k::kitty_flags, 0, 0}}},
        {"a key typed is a key",   {"\x1b[?0", "a", "u"},          "au", {}},
        {"a control byte cuts it", {"\x1b[?6\rz"},                 "\rz", {}},
        {"gaps past the quiet",    {"\x1b[?6", "", "2c"},          "2c", {}},
        {"keys stay keys",         {"\x1b[A\x1bOP"},               std::string("\xe0\0", 2), {}},
    };
    // clang-format on
    for (const reply_row& row : rows) {
        std::vector<reply_report> replies;
        const std::string keys = characters(keys_of({row.chunks}, 1000, path::keys, &replies));
        EXPECT_EQ(keys, row.keys) << row.what;
        EXPECT_EQ(replies, row.replies) << row.what;
    }
}

TEST(KeyStream, ARepliesMemoryDoesNotGrowWithIt)
{
    // Skipped, not held: the stream holds no more than one read's bytes.
    std::vector<std::string> chunks{"\x1b[?"};
    for (int i = 0; i < 1000; ++i)
        chunks.emplace_back(1000, ';');
    chunks.emplace_back("cq");
    std::vector<reply_report> replies;
    EXPECT_EQ(characters(keys_of({chunks}, 1000, path::keys, &replies)), "q");
    EXPECT_EQ(replies.size(), 1U);
}

TEST(KeyStream, WithoutQueriesReplyShapesAreTheirBytes)
{
    // A pipe of captured bytes: nothing was asked, so nothing is a reply.
    EXPECT_EQ(characters(keys_of({{"\x1b[?6c"}})), "\x1b[?6c");
}

TEST(Replies, TheEndOfDa1IsFoundWhereverTheBytesAreCut)
{
    // Keys, the other answers and DA1, as they may come at the end, cut at
    // every place; DA1's final byte elsewhere (in a key, in a DCS's text)
    // is not its end.
    const std::string before = "ac\x1b[c\x1b[?0u\x1bP>|XTerm(379)c\x1b\\\x1b[?1;2$y\x1bP>|?6c\x07";
    const std::string bytes = before + "\x1b[?64;1;2cz";
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        da1_watch w{};
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        const bool first = watch_for_da1(w, b, cut);
        const bool second = watch_for_da1(w, b + cut, bytes.size() - cut);
        EXPECT_EQ(first, cut >= before.size() + 10) << "cut at " << cut;
        EXPECT_EQ(first || second, true) << "cut at " << cut;
    }
    da1_watch w{};
    const auto* b = reinterpret_cast<const uint8_t*>(before.data());
    EXPECT_FALSE(watch_for_da1(w, b, before.size()));
}

} // namespace

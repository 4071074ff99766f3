// What --verbose shows beside each key: PC key names, arrivals in words, and
// whole sessions with them.
#include <gtest/gtest.h>

#include <string>

#include "../console/console_output.h"
#include "../key_display/arrival_text.h"
#include "../key_display/key_display.h"
#include "../pc_keys/key_names.h"
#include "fake_platform.h"

namespace {

// Returns the name pc_key_name writes for a code, and checks on each call that the count returned
// is the length of the text before the terminator. A code that names no key comes back as an empty
// string.
std::string name_of(uint8_t ch, uint8_t scan)
{
    char out[40];
    const size_t n = pc_key_name({ch, scan}, out, sizeof out);
    EXPECT_EQ(n, std::string(out).size());
    return out;
}

// Both bytes are needed to tell keys apart: scan code 0x48 is Up with character 0xe0, Keypad Up
// with 0x00 and Keypad 8 with 0x38. The last three rows have to stay nameless: a character with
// scan code 0, such as {0x61, 0x00}, could have come from no particular key, so it isn't called A.
TEST(PcKeyName, NamesTheKeyAndModifierAPcGivesTheCodeFor)
{
    struct row {
        uint8_t ch, scan;
        const char* name;
    };
    // clang-format off
    const row rows[] = {
        {0x00, 0x3b, "F1"},           {0x00, 0x54, "Shift+F1"},   {0x00, 0x8c, "Alt+F12"},
        {0xe0, 0x48, "Up"},           {0xe0, 0x73, "Ctrl+Left"},  {0x00, 0x98, "Alt+Up"},
        {0x00, 0x48, "Keypad Up"},                  {0x38, 0x48, "Keypad 8"},
        {0x35, 0x4c, "Keypad 5"},     {0x00, 0x4c, "Keypad Center"},
        {0x00, 0x8f, "Ctrl+Keypad Center"},             {0x0d, 0xe0, "Keypad Enter"},
        {0x1b, 0x01, "Esc"},          {0x00, 0x01, "Alt+Esc"},    {0x0d, 0x1c, "Enter"},
        {0x0a, 0x1c, "Ctrl+Enter"},   {0x08, 0x0e, "Backspace"},  {0x7f, 0x0e, "Ctrl+Backspace"},
        {0x00, 0x0f, "Shift+Tab"},    {0x00, 0x94, "Ctrl+Tab"},   {0x00, 0xa5, "Alt+Tab"},
        {0x61, 0x1e, "A"},            {0x41, 0x1e, "Shift+A"},    {0x01, 0x1e, "Ctrl+A"},
        {0x00, 0x1e, "Alt+A"},        {0x21, 0x02, "Shift+1"},    {0x00, 0x78, "Alt+1"},
        {0x00, 0x03, "Ctrl+2"},       {0x20, 0x39, "Space"},      {0x2d, 0x0c, "-"},
        {0x82, 0x00, ""},             {0x61, 0x00, ""},           {0x00, 0xff, ""},
    };
    // clang-format on
    for (const row& r : rows)
        EXPECT_EQ(name_of(r.ch, r.scan), r.name) << std::hex << int(r.ch) << " " << int(r.scan);
}

// Shift+F1 needs eight characters and a terminator. With room for six, five characters and the
// terminator are written, and the count returned is what was written, not what the whole name
// would take. With no room at all the count is 0.
TEST(PcKeyName, StaysWithinItsRoom)
{
    char out[6] = "xxxxx";
    EXPECT_EQ(pc_key_name({0x00, 0x54}, out, sizeof out), 5U);
    EXPECT_STREQ(out, "Shift");
    EXPECT_EQ(pc_key_name({0x00, 0x54}, out, 0), 0U);
}

// An arrival of bytes, kept with them.
struct bytes_in {
    // The rows below fill these fields by position, so their order matters: kind, bytes and code
    // are given each time, and the rest fall back to their defaults when a row leaves them out.
    arrival_kind kind;
    std::string bytes;
    byte_code code;
    key_protocol protocol = key_protocol::legacy;
    // The full length of what arrived, where that is more than the bytes kept. 0 stands for
    // nothing cut off, and arrival() then uses the length of the bytes.
    size_t total = 0;
    // Shows in the text of a legacy sequence only: the same protocol reads as xterm, linux or rxvt
    // sequence by this field.
    term_family family = term_family::xterm;
    reply_kind reply = reply_kind::other;

    // The arrival points into this object's own string and doesn't copy it, so the bytes_in must
    // outlive it and keep its bytes unchanged. Calling this on a temporary and keeping the result
    // would leave a dangling pointer; the tests hold each bytes_in in a named variable or a table
    // row.
    kbd_arrival arrival() const
    {
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        kbd_arrival a{};
        a.kind = kind;
        a.code = code;
        a.from_bytes = true;
        a.bytes = b;
        a.length = bytes.size();
        a.total = total > 0 ? total : bytes.size();
        a.family = family;
        a.protocol = protocol;
        a.reply = {reply, 0, 0};
        return a;
    }
};

// The string is built from the count arrival_text returns, not from the terminator, so a wrong
// count shows up as a wrong text in the comparison.
std::string text_of(const kbd_arrival& a)
{
    char out[512];
    const size_t n = arrival_text(a, out, sizeof out);
    return {out, n};
}

// Each row pairs an arrival with its whole line: the key's name padded to a fixed column, how it
// came, the bytes spelled out, then the same bytes in hex. An ESC prefix before an ASCII byte also
// names the two keys that would send the same bytes; before a UTF-8 character it doesn't. The last
// row keeps 9 bytes of a reply of 300, so its hex ends in an ellipsis and the full count.
TEST(ArrivalText, SaysWhatArrivedAndHow)
{
    // A literal with ESC before a letter that is also a hex digit has to be split, as in the Alt+A
    // row: a hex escape takes in every hex digit that follows, so ESC and a written together would
    // be read as one number, 0x1ba.
    struct row {
        bytes_in in;
        const char* text;
    };
    // clang-format off
    const row rows[] = {
        {{arrival_kind::key, "\x1bOP", {0x00, 0x3b}},
         "F1                  xterm sequence: ESC O P = 1b 4f 50"},
        {{arrival_kind::key, "\x1b[25~", {0x00, 0x56}, key_protocol::legacy, 0, term_family::linux_console},
         "Shift+F3            linux sequence: ESC [ 25 ~ = 1b 5b 32 35 7e"},
        {{arrival_kind::key, "a", {0x61, 0x1e}, key_protocol::byte}, "A                   byte: a = 61"},
        {{arrival_kind::key, " ", {0x20, 0x39}, key_protocol::byte}, "Space               byte: SP = 20"},
        {{arrival_kind::key, "\x7f", {0x7f, 0x0e}, key_protocol::byte}, "Ctrl+Backspace      byte: DEL = 7f"},
        {{arrival_kind::key, "\xc3\xa9", {0x82, 0x00}, key_protocol::utf8}, "character           UTF-8: c3 a9"},
        {{arrival_kind::key, "\x1b" "a", {0x00, 0x1e}, key_protocol::esc_prefix},
         "Alt+A               ESC prefix (Alt): ESC a = 1b 61; also Esc then A"},
        {{arrival_kind::key, "\x1b\x1b", {0x00, 0x01}, key_protocol::esc_prefix},
         "Alt+Esc             ESC prefix (Alt): ESC ESC = 1b 1b; also Esc then Esc"},
        {{arrival_kind::key, "\x1b\x1b[A", {0x00, 0x98}, key_protocol::legacy, 0, term_family::rxvt},
         "Alt+Up              rxvt sequence: ESC ESC [ A = 1b 1b 5b 41"},
        {{arrival_kind::key, "\x1b[27;5;9~", {0x00, 0x94}, key_protocol::modify_other_keys},
         "Ctrl+Tab            modifyOtherKeys: ESC [ 27 ; 5 ; 9 ~ = 1b 5b 32 37 3b 35 3b 39 7e"},
        {{arrival_kind::key, "\x1b[97;3u", {0x00, 0x1e}, key_protocol::kitty},
         "Alt+A               CSI u report: ESC [ 97 ; 3 u = 1b 5b 39 37 3b 33 75"},
        {{arrival_kind::key, "\x1b\xc3\xa9", {0x82, 0x00}, key_protocol::esc_prefix},
         "character           ESC prefix (Alt): ESC <c3> <a9> = 1b c3 a9"},
        {{arrival_kind::key, "\x1b[M", {0x00, 0x3b}, key_protocol::terminfo},
         "F1                  terminfo sequence: ESC [ M = 1b 5b 4d"},
        {{arrival_kind::no_key, "\x1b[57441;2u", {}, key_protocol::kitty},
         "(no PC key)         CSI u report: ESC [ 57441 ; 2 u = 1b 5b 35 37 34 34 31 3b 32 75"},
        {{arrival_kind::reply, "\x1b[?62;22c", {}, key_protocol::reply, 0, term_family::xterm, reply_kind::primary_attributes},
         "(reply)             DA1: ESC [ ? 62 ; 22 c = 1b 5b 3f 36 32 3b 32 32 63"},
        {{arrival_kind::reply, "\x1bP>|XTerm", {}, key_protocol::reply, 300, term_family::xterm, reply_kind::version},
         "(reply)             XTVERSION: ESC P > | X T e r m = 1b 50 3e 7c 58 54 65 72 6d ... (300 bytes)"},
    };
    // clang-format on
    for (const row& r : rows)
        EXPECT_EQ(text_of(r.in.arrival()), r.text);
}

TEST(ArrivalText, ShowsAConsoleKeyEventAsTheConsoleGaveIt)
{
    // Neither from_bytes nor from_keycode is set, which leaves the event as the source to
    // describe.
    kbd_arrival a{};
    a.kind = arrival_kind::key;
    a.code = {0xe0, 0x48};
    // The two state bits add up to 0x0120, the state expected below. ENHANCED_KEY is also what
    // puts E0 after the scan code; the next event, with state 0x0010, shows its scan code alone.
    a.event = {0x48, 0x26, 0x0100 | 0x0020, 0, true}; // ENHANCED_KEY | NUMLOCK_ON
    EXPECT_EQ(text_of(a),
              "Up                  console key event: scan 48 E0, virtual key 26, state 0120, U+0000, down");
    a.kind = arrival_kind::no_key;
    a.event = {0x2a, 0x10, 0x0010, 0, true};
    EXPECT_EQ(text_of(a), "(no PC key)         console key event: scan 2a, virtual key 10, state 0010, U+0000, down");
    a.kind = arrival_kind::key;
    a.code = {0x00, 0x00};
    // The character is a whole code point, not a UTF-16 unit, so it can go past 0xffff: it is then
    // shown with six digits instead of four. This event is also the one with the key going up.
    a.event = {0, 0x12, 0, 0x1f600, false};
    // Only the part from the second column on is compared, so the name shown for the code {0x00,
    // 0x00} isn't checked here.
    EXPECT_EQ(text_of(a).substr(longest_key_name + 1),
              "console key event: scan 00, virtual key 12, state 0000, U+01f600, up");
}

TEST(ArrivalText, WhatArrivedStartsInOneColumnWhateverTheName)
{
    // Every code a PC key gives, Ctrl+Keypad Center the longest name.
    size_t named = 0;
    // All 65536 pairs are tried, whether or not a key gives them, so a name longer than
    // longest_key_name would be caught wherever it sits in the tables.
    for (unsigned ch = 0; ch < 256; ++ch)
        for (unsigned scan = 0; scan < 256; ++scan) {
            kbd_arrival a{};
            a.kind = arrival_kind::key;
            a.code = {static_cast<uint8_t>(ch), static_cast<uint8_t>(scan)};
            a.event = {static_cast<uint16_t>(scan), 0, 0, 0, true};
            const std::string text = text_of(a);
            // Stops the test at a text too short to hold the column, since substr throws when its
            // start lies past the end.
            ASSERT_GE(text.size(), longest_key_name + 2);
            // The 19 characters are one space and the 18 of the label. The space has to be there
            // even after the longest name, or name and label would run together.
            EXPECT_EQ(text.substr(longest_key_name, 19), " console key event:") << text;
            // The comparison adds 1 for each code with a name. The lower-case c is enough to tell,
            // because names such as Ctrl+Tab start with a capital.
            named += text[0] != 'c'; // "character": a code of no key
        }
    // Guards the loop against passing for nothing: if every code fell back to the same word, the
    // columns would still line up.
    EXPECT_GT(named, 300U);
}

// With from_keycode set, the text comes from the keycode, whose fields are the code, its scan code
// and whether that is an E0 one. Keycode 103 with scan code 0x48 and the flag set reads as scan 48
// E0; a scan code of 0 leaves that part out altogether, as keycode 119 shows.
TEST(ArrivalText, ShowsALinuxKeycode)
{
    kbd_arrival a{arrival_kind::key,  {0xe0, 0x48},       false, nullptr, 0,    0,
                  term_family::xterm, key_protocol::byte, {},    {},      true, {103, 0x48, true}};
    EXPECT_EQ(text_of(a), "Up                  Linux keycode 103: scan 48 E0");
    a = {arrival_kind::no_key, {}, false, nullptr, 0, 0, term_family::xterm, key_protocol::byte, {}, {}, true,
         {119, 0, false}};
    EXPECT_EQ(text_of(a), "(no PC key)         Linux keycode 119");
}

TEST(ArrivalText, StaysWithinItsRoom)
{
    const std::string long_reply(64, 'x');
    // 64 bytes kept of 5000 give a text far longer than the 40 characters of room, so it must be
    // cut: 39 characters and the terminator.
    const bytes_in in{arrival_kind::reply, long_reply, {}, key_protocol::reply, 5000};
    const kbd_arrival a = in.arrival();
    char out[40];
    const size_t n = arrival_text(a, out, sizeof out);
    EXPECT_EQ(n, sizeof out - 1);
    EXPECT_EQ(out[n], '\0');
}

// A verbose session over the scripted keyboard: each key's line with what
// came for it, a gray key's second line bare, what gave no key on a line of
// its own, and the plain display untouched by a watcher set earlier.
TEST(VerboseSession, ShowsWhatArrivedBesideEachKeyLine)
{
    fake::platform& p = fake::reset(HANDTYPE_FILE);
    // The script mixes keys with arrivals that give no key, so that both kinds of line are seen
    // between each other. The q at the end is what ends the session.
    p.keys = {{0, 0x00, 0x3b, "\x1bOP"}, {0, 0, 0, "\x1b[?62c", arrival_kind::reply},
              {0, 0xe0, 0x48, "\x1b[A"}, {0, 0, 0, "\x1b[57441;2u", arrival_kind::no_key},
              {0, 0x0d, 0x1c, "\r"},     {0, 'q', 0x10, "q"}};
    EXPECT_EQ(run_key_display(true), 10);
    // The output is compared only after console_end(), since what goes to a file is gathered into
    // blocks first.
    EXPECT_TRUE(console_end());
    EXPECT_EQ(p.written,
              "Produces hex scancodes; press any keys, 'q' to exit."
              "\r\nKey: 0x3b00       F1                  xterm sequence: ESC O P = 1b 4f 50"
              "\r\n                  (reply)             DA1: ESC [ ? 62 c = 1b 5b 3f 36 32 63"
              "\r\nKey: 0x00e0 (\xe0)   Up                  xterm sequence: ESC [ A = 1b 5b 41; also Keypad Up"
              "\r\nKey: 0x0048 (H)"
              "\r\n                  (no PC key)         CSI u report: ESC [ 57441 ; 2 u = "
              "1b 5b 35 37 34 34 31 3b 32 75"
              "\r\nKey: 0x000d (CR)  Enter               byte: CR = 0d; also Ctrl+M, Ctrl+Enter, Keypad Enter"
              "\r\nKey: 0x0071 (q)   Q                   byte: q = 71");
}

// The report on the terminal has to appear exactly once, at the first moment that fits: after the
// reply that leaves no more answers awaited, or else just before the first key's line. A key must
// not be shown ahead of it.
TEST(VerboseSession, SaysWhatTheTerminalAnsweredOnceTheAnswersAreIn)
{
    const std::string found = "terminal: TERM xterm\ngranted: keypad transmit mode\n";
    // Each line of the found text turns into a line of its own, indented to the column where the
    // key names start, with the line end moved from after it to before it.
    const std::string report = "\r\n                  terminal: TERM xterm"
                               "\r\n                  granted: keypad transmit mode";
    const std::string da1 = "\r\n                  (reply)             DA1: ESC [ ? 62 c = 1b 5b 3f 36 32 63";
    const std::string f1 = "\r\nKey: 0x3b00       F1                  xterm sequence: ESC O P = 1b 4f 50";
    const std::string q = "\r\nKey: 0x0071 (q)   Q                   byte: q = 71";
    const std::string banner = "Produces hex scancodes; press any keys, 'q' to exit.";
    struct row {
        const char* what;
        bool awaited; // answers still to come after DA1
        bool f1_first;
        std::string shown;
    };
    // The first two rows expect the same output for different reasons. In the first, DA1 ends the
    // wait and the report follows at once; in the second, answers are still awaited after DA1, and
    // it is the F1 key that brings the report out. In the third, F1 comes first, so the report
    // precedes it and isn't repeated when DA1 arrives.
    const row rows[] = {
        {"after the answer that ends them", false, false, banner + da1 + report + f1 + q},
        {"before the first key, while answers are still to come", true, false, banner + da1 + report + f1 + q},
        {"before a key that comes before them", false, true, banner + report + f1 + da1 + q},
    };
    for (const row& r : rows) {
        // The fake platform is reset on each round, so neither the output nor the script of one
        // row carries over into the next.
        fake::platform& p = fake::reset(HANDTYPE_FILE);
        p.found = found;
        p.answers_awaited = r.awaited;
        const fake::keystroke reply{0, 0, 0, "\x1b[?62c", arrival_kind::reply};
        const fake::keystroke key{0, 0x00, 0x3b, "\x1bOP"};
        p.keys = {r.f1_first ? key : reply, r.f1_first ? reply : key, {0, 'q', 0x10, "q"}};
        EXPECT_EQ(run_key_display(true), 10);
        EXPECT_TRUE(console_end());
        EXPECT_EQ(p.written, r.shown) << r.what;
    }
    // From a pipe or a file there is no report: nothing of it.
    fake::platform& p = fake::reset(HANDTYPE_FILE);
    // The handle kind is the same as in the rows above; what differs is that no found text is set
    // after the reset.
    p.keys = {{0, 0x00, 0x3b, "\x1bOP"}, {0, 'q', 0x10, "q"}};
    EXPECT_EQ(run_key_display(true), 10);
    EXPECT_TRUE(console_end());
    EXPECT_EQ(p.written, banner + f1 + q);
}

TEST(VerboseSession, GoesOutInWholeBlocksToAFile)
{
    fake::platform& p = fake::reset(HANDTYPE_FILE);
    // Each F1 line takes some 70 characters, so forty of them fill several blocks of 512.
    for (int i = 0; i < 40; ++i)
        p.keys.push_back({0, 0x00, 0x3b, "\x1bOP"});
    p.keys.push_back({0, 'q', 0x10, "q"});
    EXPECT_EQ(run_key_display(true), 10);
    EXPECT_TRUE(console_end());
    // With fewer than two writes the loop below would check nothing and the test would pass
    // without having seen a full block.
    ASSERT_GE(p.write_sizes.size(), 2U);
    // The last write is left out, as it holds whatever remained. Writing the bound as i + 1 also
    // avoids taking 1 from an unsigned size.
    for (size_t i = 0; i + 1 < p.write_sizes.size(); ++i) // 512 characters, each LF as CR LF
        EXPECT_GE(p.write_sizes[i], 512U);
}

} // namespace

// The code is passed apart from the arrival, which may be null when nothing is known of how the
// key came. Should the object not fit, the count is 0 and the result an empty string, which
// matches no expected row.
std::string json_of(arrival_kind kind, byte_code code, const kbd_arrival* a, uint64_t us = 1234)
{
    char out[1024];
    const size_t n = arrival_json(kind, code, a, us, out, sizeof out);
    return {out, n};
}

// A key that sends 0xe0 has two entries in lines, just as it takes two lines on the display. An
// empty alike list means no other key sends the same; null goes with a code that names no key. Up
// has Keypad Up as its like when it came as xterm bytes, but none when it came as a Linux keycode,
// which tells the two apart.
TEST(ArrivalJson, EachKindOfArrivalAsAnObject)
{
    // These stay as named objects because the arrivals made from them below point into their
    // strings.
    const bytes_in f1{arrival_kind::key, "\x1bOP", {0x00, 0x3b}};
    const bytes_in up{arrival_kind::key, "\x1b[A", {0xe0, 0x48}};
    const bytes_in report{arrival_kind::no_key, "\x1b[57441u", {}, key_protocol::kitty};
    // Six bytes are kept of a reply of 300, which is why total appears in its object; in the
    // others, where nothing was cut, it is absent.
    const bytes_in da1{arrival_kind::reply,           "\x1b[?62c", {}, key_protocol::reply, 300, term_family::xterm,
                       reply_kind::primary_attributes};
    struct row {
        std::string json;
        const char* expected;
    };
    const kbd_arrival f1_a = f1.arrival();
    const kbd_arrival up_a = up.arrival();
    const kbd_arrival report_a = report.arrival();
    const kbd_arrival da1_a = da1.arrival();
    kbd_arrival console{};
    console.kind = arrival_kind::key;
    console.code = {0x00, 0x94};
    console.event = {0x0f, 0x09, 0x0008, 0x0009, true};
    // No code is set in this arrival: the character and scan code in the expected object come from
    // the code given to json_of.
    kbd_arrival keycode{};
    keycode.kind = arrival_kind::key;
    keycode.from_keycode = true;
    keycode.keycode = {103, 0x48, true};
    // clang-format off
    const row rows[] = {
        {json_of(arrival_kind::key, {0x00, 0x3b}, &f1_a),
         R"({"us":1234,"kind":"key","lines":["0x3b00"],"char":0,"scan":59,"name":"F1","alike":[],"protocol":"xterm sequence","bytes":"1b4f50"})"},
        {json_of(arrival_kind::key, {0xe0, 0x48}, &up_a),
         R"({"us":1234,"kind":"key","lines":["0x00e0","0x0048"],"char":224,"scan":72,"name":"Up","alike":["Keypad Up"],"protocol":"xterm sequence","bytes":"1b5b41"})"},
        {json_of(arrival_kind::key, {0x82, 0x00}, nullptr, 0),
         R"({"us":0,"kind":"key","lines":["0x0082"],"char":130,"scan":0,"name":null,"alike":null,"protocol":null})"},
        {json_of(arrival_kind::no_key, {}, &report_a),
         R"({"us":1234,"kind":"no key","protocol":"CSI u report","bytes":"1b5b353734343175"})"},
        {json_of(arrival_kind::reply, {}, &da1_a),
         R"({"us":1234,"kind":"reply","reply":"DA1","bytes":"1b5b3f363263","total":300})"},
        {json_of(arrival_kind::key, {0x00, 0x94}, &console),
         R"({"us":1234,"kind":"key","lines":["0x9400"],"char":0,"scan":148,"name":"Ctrl+Tab","alike":[],"protocol":"console key event","event":{"scan":15,"enhanced":false,"virtual_key":9,"state":8,"character":9,"down":true}})"},
        {json_of(arrival_kind::key, {0xe0, 0x48}, &keycode),
         R"({"us":1234,"kind":"key","lines":["0x00e0","0x0048"],"char":224,"scan":72,"name":"Up","alike":[],"protocol":"Linux keycode","event":{"keycode":103,"scan":72,"enhanced":true}})"},
    };
    // clang-format on
    for (const row& r : rows)
        EXPECT_EQ(r.json, r.expected);
    // No room for the whole object: none of it.
    char small[40];
    // Unlike arrival_text, which cuts its text to the room, this returns 0, because part of an
    // object would be no valid JSON.
    EXPECT_EQ(arrival_json(arrival_kind::key, {0x00, 0x3b}, &f1_a, 1, small, sizeof small), 0U);
}

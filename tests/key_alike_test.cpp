// The keys named alike: from each family's rules, lifted by what the
// terminal granted, and never for a report that names its key.
#include "../pc_keys/key_alike.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../pc_keys/key_modes.h"

namespace {

// Joins the names with ", " in the order keys_alike gives them, so the expected strings fix the
// order too, and an empty string means that no other key sends these bytes. The length is taken up
// to the first NUL, so NUL itself cannot be tested through here.
std::string alike_text(const char* bytes, byte_code code, key_protocol protocol, const key_encoding& e)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    const alike_keys alike = keys_alike(code, protocol, b, std::char_traits<char>::length(bytes), e);
    std::string text;
    for (size_t i = 0; i < alike.count; ++i) {
        char name[48];
        alike_key_text(alike.keys[i], name, sizeof name);
        text += (i > 0 ? ", " : "") + std::string(name);
    }
    return text;
}

// family, every key reported, modifyOtherKeys level, keypad transmit,
// Backspace DEL, a layer between, keypad signs coded (xterm by its DA2)
constexpr key_encoding xterm_legacy{term_family::xterm, false, 0, true, true, false, true};
constexpr key_encoding xterm_level_1{term_family::xterm, false, 1, true, true, false, true};
constexpr key_encoding xterm_level_2{term_family::xterm, false, 2, true, true, false, true};
// With each key reported there is nothing left to confuse: Tab, and even an ESC prefix, have no
// keys alike.
constexpr key_encoding kitty{term_family::xterm, true, 0, true, true, false, false};
// Unlike xterm, st sends plain characters for the keypad's / and Enter even in keypad mode, so
// those stay alike with the main keys.
constexpr key_encoding st{term_family::st, false, 0, true, true, false, false};
// Differs from st in keypad mode alone. The pair shows that a line feed stands for no keypad key
// once the mode is off.
constexpr key_encoding st_no_keypad_mode{term_family::st, false, 0, false, true, false, false};
constexpr key_encoding rxvt{term_family::rxvt, false, 0, true, true, false, false};
// Outside keypad mode the cursor keys and the keypad's arrows both send ESC [ A; in keypad mode
// rxvt's keypad has codes of its own.
constexpr key_encoding rxvt_no_keypad_mode{term_family::rxvt, false, 0, false, true, false, false};
constexpr key_encoding mlterm{term_family::mlterm, false, 0, true, true, false, false};
// Differs from xterm_legacy in two fields: Backspace sends BS, and the keypad signs are not coded.
// The second makes it serve for the line feed row too, as a member of xterm's family that is not
// xterm.
constexpr key_encoding kbs_bs{term_family::xterm, false, 0, true, false, false, false};
// A layer in between may turn an eighth-bit meta key into a character: a is 0x61, and 0x61 + 0x80
// is 0xe1, á. Á goes back to 0x41 and the no-break space to 0x20 in the same way, while € lies
// above 0xff and cannot come from a meta key.
constexpr key_encoding in_tmux{term_family::xterm, false, 0, true, true, true, false};

} // namespace

TEST(KeysAlike, ByTheEncodingInForce)
{
    using p = key_protocol;
    // Both the raw bytes and the decoded pair are needed. Code {0x08, 0x0e} is Backspace whether
    // it came as 0x7f or as 0x08, yet only the second is also what Ctrl+H sends.
    struct row {
        const char* what;
        const char* bytes;
        byte_code code;
        key_protocol protocol;
        key_encoding encoding;
        const char* alike;
    };
    // clang-format off
    const row rows[] = {
        {"Tab, legacy",                 "\t",       {0x09, 0x0f}, p::byte,       xterm_legacy,        "Ctrl+I, Ctrl+Tab"},
        {"Tab, modifyOtherKeys 1",      "\t",       {0x09, 0x0f}, p::byte,       xterm_level_1,       "Ctrl+I"},
        {"Tab, modifyOtherKeys 2",      "\t",       {0x09, 0x0f}, p::byte,       xterm_level_2,       ""},
        {"Tab, kitty",                  "\t",       {0x09, 0x0f}, p::byte,       kitty,               ""},
        {"Enter, xterm's keypad mode",  "\r",       {0x0d, 0x1c}, p::byte,       xterm_legacy,        "Ctrl+M, Ctrl+Enter"},
        {"Enter, no keypad mode",       "\r",       {0x0d, 0x1c}, p::byte,       st_no_keypad_mode,   "Ctrl+M, Ctrl+Enter, Keypad Enter"},
        {"Esc",                         "\x1b",     {0x1b, 0x01}, p::byte,       xterm_legacy,        "Ctrl+["},
        {"BS where Backspace is DEL",   "\x08",     {0x08, 0x23}, p::byte,       xterm_legacy,        "Ctrl+Backspace"},
        {"BS, mlterm's family",         "\x08",     {0x08, 0x23}, p::byte,       mlterm,              ""},
        {"DEL, mlterm's family",        "\x7f",     {0x08, 0x0e}, p::byte,       mlterm,              "Ctrl+Backspace"},
        {"DEL, xterm",                  "\x7f",     {0x08, 0x0e}, p::byte,       xterm_legacy,        ""},
        {"BS where Backspace is BS",    "\x08",     {0x08, 0x0e}, p::byte,       kbs_bs,              "Ctrl+H"},
        {"Up, xterm",                   "\x1bOA",   {0xe0, 0x48}, p::legacy,     xterm_level_2,       "Keypad Up"},
        {"Shift+Up, xterm",             "\x1b[1;2A", {0xe0, 0x48}, p::legacy,   xterm_level_2,       ""},
        {"Shift+Up, rxvt",              "\x1b[a",   {0xe0, 0x48}, p::legacy,     rxvt_no_keypad_mode, ""},
        {"Shift+Home, rxvt",            "\x1b[7$",  {0xe0, 0x47}, p::legacy,     rxvt_no_keypad_mode, ""},
        {"Up, rxvt keypad mode",        "\x1bOA",   {0xe0, 0x48}, p::legacy,     rxvt,                ""},
        {"Up, rxvt",                    "\x1b[A",   {0xe0, 0x48}, p::legacy,     rxvt_no_keypad_mode, "Keypad Up"},
        {"Up, st keypad mode",          "\x1bOA",   {0xe0, 0x48}, p::legacy,     st,                  ""},
        {"Home, st keypad mode",        "\x1b[H",   {0xe0, 0x47}, p::legacy,     st,                  "Ctrl+Home, Alt+Home, Keypad Home"},
        {"F11, rxvt",                   "\x1b[23~", {0x00, 0x85}, p::legacy,     rxvt,                "Shift+F1"},
        {"F11, xterm",                  "\x1b[23~", {0x00, 0x85}, p::legacy,     xterm_legacy,        ""},
        {"8",                           "8",        {0x38, 0x09}, p::byte,       xterm_level_2,       "Keypad 8"},
        {"/, xterm's keypad mode",      "/",        {0x2f, 0x35}, p::byte,       xterm_level_2,       ""},
        {"/, st's keypad mode",         "/",        {0x2f, 0x35}, p::byte,       st,                  "Keypad /"},
        {"/, rxvt's keypad mode",       "/",        {0x2f, 0x35}, p::byte,       rxvt,                ""},
        {"Enter, st's keypad mode",     "\r",       {0x0d, 0x1c}, p::byte,       st,                  "Ctrl+M, Ctrl+Enter, Keypad Enter"},
        {"LF, xterm",                   "\n",       {0x0a, 0x24}, p::byte,       xterm_level_2,       ""},
        {"LF, another of its family",   "\n",       {0x0a, 0x24}, p::byte,       kbs_bs,              "Keypad Enter"},
        {"LF, outside keypad mode",     "\n",       {0x0a, 0x24}, p::byte,       st_no_keypad_mode,   ""},
        {"-, st",                       "-",        {0x2d, 0x0c}, p::byte,       st_no_keypad_mode,   "Ctrl+-, Keypad -"},
        {"-, rxvt",                     "-",        {0x2d, 0x0c}, p::byte,       rxvt,                ""},
        {"Alt by ESC",                  "\x1b" "a", {0x00, 0x1e}, p::esc_prefix, xterm_level_2,       "Esc then A"},
        {"Alt+Esc by ESC",              "\x1b\x1b", {0x00, 0x01}, p::esc_prefix, xterm_legacy,        "Esc then Esc"},
        {"Alt by ESC, kitty",           "\x1b" "a", {0x00, 0x1e}, p::esc_prefix, kitty,               ""},
        {"á in tmux",                   "\xc3\xa1", {0xa0, 0x00}, p::utf8,       in_tmux,             "Alt+A as 8-bit meta"},
        {"Á in tmux",                   "\xc3\x81", {0xb5, 0x00}, p::utf8,       in_tmux,             "Alt+A as 8-bit meta"},
        {"NBSP in tmux",                "\xc2\xa0", {0xff, 0x00}, p::utf8,       in_tmux,             "Alt+Space as 8-bit meta"},
        {"á, 8-bit terminal in tmux",   "\xe1",     {0xa0, 0x00}, p::byte,       in_tmux,             "Alt+A as 8-bit meta"},
        {"á, no layer",                 "\xc3\xa1", {0xa0, 0x00}, p::utf8,       xterm_legacy,        ""},
        {"€ in tmux",                   "\xe2\x82\xac", {0xee, 0x00}, p::utf8,   in_tmux,             ""},
        {"a report names its key",      "\x1b[9;5u", {0x00, 0x94}, p::kitty,     xterm_legacy,        ""},
        {"so does modifyOtherKeys",     "\x1b[27;5;9~", {0x00, 0x94}, p::modify_other_keys, xterm_legacy, ""},
    };
    // clang-format on
    for (const row& r : rows)
        EXPECT_EQ(alike_text(r.bytes, r.code, r.protocol, r.encoding), r.alike) << r.what;
    // NUL, which the table's C strings cannot hold.
    const uint8_t nul = 0;
    // Called directly with a length of 1, since a length measured as for a C string would be 0.
    const alike_keys a = keys_alike({0x00, 0x03}, key_protocol::byte, &nul, 1, xterm_level_1);
    // Has to stop the test if it fails, because keys[0] is read next.
    ASSERT_EQ(a.count, 1U);
    char name[48];
    alike_key_text(a.keys[0], name, sizeof name);
    EXPECT_STREQ(name, "Ctrl+Space");
    // At level 2 Ctrl+Space has its own report, so the same byte has no key alike.
    EXPECT_EQ(keys_alike({0x00, 0x03}, key_protocol::byte, &nul, 1, xterm_level_2).count, 0U);
}

// Plays a terminal's answers into the negotiation and reads back the encoding it arrives at, the
// same structure that keys_alike takes in the test above.
TEST(KeysAlike, TheEncodingFromWhatTheTerminalGranted)
{
    // What the negotiation found, on top of what the stream knows.
    const entry_modes xterm_entry{"\x1b[?1h\x1b=", 7, "\x1b[?1l\x1b>", 7, true};
    // Drops whatever the negotiation would send: no terminal is there to reply, and the answers
    // come from the table.
    auto send = [](const char*, size_t, bool) {};
    struct row {
        const char* terminal;
        // Given to the negotiation in this order. For xterm two modify_keys reports follow each
        // other, and the level expected, 2, is the number in the later one.
        std::vector<reply_report> answers;
        bool every_key_reported;
        uint8_t modify_level;
        // The secondary attributes tell the terminals apart where the other answers do not: the
        // row with 84 expects the eighth bit, the row with 41 coded signs, and the row with 1
        // neither.
        bool eighth_bit;
        bool signs_coded;
    };
    // clang-format off
    const row rows[] = {
        {"kitty",  {{reply_kind::kitty_flags, 0, 0}, {reply_kind::mode_report, 9001, 0}, {reply_kind::primary_attributes, 0, 0}},
         true, 0, false, false},
        {"xterm",  {{reply_kind::primary_attributes, 0, 0}, {reply_kind::secondary_attributes, 41, 379},
                    {reply_kind::primary_attributes, 0, 0}, {reply_kind::modify_keys, 4, 0}, {reply_kind::modify_keys, 4, 2}},
         false, 2, false, true},
        {"tmux",   {{reply_kind::primary_attributes, 0, 0}, {reply_kind::secondary_attributes, 84, 0}},
         false, 0, true, false},
        {"st",     {{reply_kind::primary_attributes, 0, 0}, {reply_kind::secondary_attributes, 1, 0}},
         false, 0, false, false},
    };
    // clang-format on
    for (const row& r : rows) {
        // The negotiation keeps its state between calls, so without this a row would start with
        // what the terminal before it had granted.
        key_modes_forget();
        key_modes_start(xterm_entry, send);
        for (const reply_report& a : r.answers)
            key_modes_reply(a, send);
        // Begins with nothing granted and keypad_transmit false, so a true found below must have
        // been set by key_modes_encoding. The family is xterm in every row, even for st, so the
        // differences come from the answers alone.
        key_encoding e{term_family::xterm, false, 0, false, true, false, false};
        key_modes_encoding(e);
        EXPECT_EQ(e.every_key_reported, r.every_key_reported) << r.terminal;
        EXPECT_EQ(e.modify_level, r.modify_level) << r.terminal;
        // The same for every row, because they share one entry string, which switches keypad mode
        // on.
        EXPECT_TRUE(e.keypad_transmit) << r.terminal;
        EXPECT_EQ(e.meta_sets_eighth_bit, r.eighth_bit) << r.terminal;
        EXPECT_EQ(e.keypad_signs_coded, r.signs_coded) << r.terminal;
    }
    // Leaves no granted modes behind for tests that run later in the same process.
    key_modes_forget();
}

// Key capabilities as PC keys, and an entry's strings read before the
// family's: the names terminfo gives the keys, both conventions of kf13 and
// up, a string two capabilities share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../pc_keys/term_terminfo.h"

namespace {

// Turns the lookup's result into a pair, which EXPECT_EQ can compare whole and print on a failure.
// In the tables below {0, 0} stands for a capability that names no PC key.
std::pair<int, int> code_of(const char* capability, bool xterm_keys)
{
    const byte_code c = terminfo_key_code(capability, xterm_keys);
    return {c.ch, c.scan};
}

// The flag picks how kf13 and up are numbered. With it set they run in twelves: kf13 is Shift+F1
// (0x54), kf25 Ctrl+F1 (0x5e), kf49 Alt+F1 (0x68). With it clear kf13 is Shift+F3 (0x56), kf20 is
// Shift+F10 (0x5d) and kf21 names nothing.
TEST(TerminfoKeys, EachCapabilityNamesItsPcKey)
{
    struct row {
        const char* capability;
        bool xterm_keys;
        // Modifiers the PC has no separate code for fold together: kf37 gives the same 0x5e as
        // kf25, kLFT and kHOM2 give the plain Left and Home codes, and kDC7 gives Alt+Del's 0xa3.
        std::pair<int, int> code;
    };
    // clang-format off
    const row rows[] = {
        {"kf1", true, {0x00, 0x3b}},   {"kf10", true, {0x00, 0x44}},  {"kf12", false, {0x00, 0x86}},
        {"kf13", true, {0x00, 0x54}},  {"kf24", true, {0x00, 0x88}},  {"kf25", true, {0x00, 0x5e}},
        {"kf37", true, {0x00, 0x5e}},  {"kf49", true, {0x00, 0x68}},  {"kf60", true, {0x00, 0x8c}},
        {"kf63", true, {0x00, 0x6a}},  {"kf13", false, {0x00, 0x56}}, {"kf20", false, {0x00, 0x5d}},
        {"kf21", false, {0, 0}},       {"kf64", true, {0, 0}},
        {"kcuu1", true, {0xe0, 0x48}}, {"kdch1", true, {0xe0, 0x53}}, {"knp", true, {0xe0, 0x51}},
        {"kUP5", true, {0xe0, 0x8d}},  {"kLFT3", true, {0x00, 0x9b}}, {"kLFT", true, {0xe0, 0x4b}},
        {"kDC7", true, {0x00, 0xa3}},  {"kHOM2", true, {0xe0, 0x47}}, {"kNXT5", true, {0xe0, 0x76}},
        {"kcbt", true, {0x00, 0x0f}},  {"kent", true, {0x0d, 0xe0}},  {"ka1", true, {0x00, 0x47}},
        {"kb2", true, {0x00, 0x4c}},   {"kc3", true, {0x00, 0x51}},   {"kbs", true, {0, 0}},
        {"kUP8", true, {0, 0}},        {"smkx", true, {0, 0}},
    };
    // clang-format on
    for (const row& r : rows)
        EXPECT_EQ(code_of(r.capability, r.xterm_keys), r.code) << r.capability;
}

TEST(TerminfoKeys, EveryCapabilityReadNamesAKey)
{
    // An ASSERT, since with an empty list the loop below would pass without checking a name.
    ASSERT_GT(terminfo_key_capability_count(), 100U);
    for (size_t i = 0; i < terminfo_key_capability_count(); ++i) {
        const char* name = terminfo_key_capability(i);
        // Exempts kf21 and up from the check without xterm's numbering, where they name no key;
        // kf20 is still checked.
        const bool beyond = std::strncmp(name, "kf", 2) == 0 && std::atoi(name + 2) > 20;
        EXPECT_TRUE(beyond || code_of(name, false) != std::make_pair(0, 0)) << name;
        EXPECT_NE(code_of(name, true), std::make_pair(0, 0)) << name;
    }
    EXPECT_STREQ(terminfo_key_capability(terminfo_key_capability_count()), "");
}

// Adds the pairs in the order listed. Each length comes from strlen, so a key string given here
// cannot contain a zero byte.
terminfo_keys table_of(std::initializer_list<std::pair<const char*, const char*>> caps, bool xterm_keys = true)
{
    terminfo_keys t{};
    for (const auto& [name, value] : caps)
        terminfo_add(t, name, reinterpret_cast<const uint8_t*>(value), std::strlen(value), xterm_keys);
    return t;
}

// By default more input may still follow and the application keypad is not asked for; a test
// overrides these only where they matter.
decoded_key decode(const terminfo_keys& t, const std::string& bytes, bool more = true, bool keypad = false)
{
    return terminfo_decode(t, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), more, keypad);
}

TEST(TerminfoKeys, DecodesAnEntrysStringsAndWaitsForTheirRest)
{
    // cons25's F1 and Sun's F1, a Linux console's back tab.
    const terminfo_keys t =
        table_of({{"kf1", "\x1b[M"}, {"kf2", "\x1b[224z"}, {"kcbt", "\x1b\t"}, {"kbs", "\x7f"}, {"ka1", "\x1bOw"}});
    EXPECT_EQ(t.count, 4U) << "one byte is a key of its own";
    // The trailing q shows that decoding stops at the end of the match: three bytes are consumed
    // and the q is left for the next call.
    decoded_key k = decode(t, "\x1b[Mq");
    EXPECT_EQ(k.status, decode_status::key);
    EXPECT_EQ(k.length, 3);
    EXPECT_EQ(k.scan, 0x3b);
    k = decode(t, "\x1b[224zq");
    EXPECT_EQ(k.status, decode_status::key);
    EXPECT_EQ(k.length, 6);
    EXPECT_EQ(k.scan, 0x3c);
    EXPECT_EQ(decode(t, "\x1b\t").scan, 0x0f);
    EXPECT_EQ(decode(t, "\x1b[22").status, decode_status::need_more);
    // The same bytes as above, but with no more to come a partial match can no longer be
    // completed.
    EXPECT_EQ(decode(t, "\x1b[22", false).status, decode_status::not_sequence);
    EXPECT_EQ(decode(t, "\x1b[9").status, decode_status::not_sequence);
    EXPECT_EQ(decode(t, "\x1bOw").status, decode_status::not_sequence) << "the keypad only where asked";
    EXPECT_EQ(decode(t, "\x1bOw", true, true).scan, 0x47);
    // Each of these begins a string in the table; the last lacks only the z of kf2's.
    for (const std::string prefix : {"\x1b", "\x1b[", "\x1b[2", "\x1b[22", "\x1b[224"})
        EXPECT_EQ(decode(t, prefix).status, decode_status::need_more) << prefix.size();
}

TEST(TerminfoKeys, AStringTwoKeysShareIsLeftToTheFamily)
{
    // Two keys with one string; the same key twice is fine.
    const terminfo_keys t =
        table_of({{"kf11", "\x1b[23~"}, {"kf13", "\x1b[23~"}, {"kcuu1", "\x1bOA"}, {"kUP", "\x1bOA"}}, false);
    // Without xterm's numbering kf11 is F11 and kf13 Shift+F3, two different codes for one string,
    // so neither the first nor the last added wins.
    EXPECT_EQ(decode(t, "\x1b[23~").status, decode_status::not_sequence);
    EXPECT_EQ(decode(t, "\x1bOA").scan, 0x48) << "Up and Shift+Up are one PC code";
}

TEST(TerminfoKeys, KeepsOnlyWhatTheFamilyReadsOtherwise)
{
    terminfo_keys t = table_of({{"kf1", "\x1bOP"},  // xterm's F1, as the family reads it
                                {"kf2", "\x1b[M"},  // cons25's F2: no key in the family
                                {"kcbt", "\x1b\t"}, // the Linux console's back tab, Alt+Tab in the family
                                {"kb2", "\x1bOu"},  // the keypad's centre, which the family reads (5)
                                {"ka1", "\x1b[9z"}, // and one it does not
                                {"kf11", "\x1b[23~"},
                                {"kf13", "\x1b[23~"}}, // shared: the family's
                               false);
    // Edits the table in place, so count has to be read afterwards: of the seven capabilities
    // given, three strings remain.
    terminfo_keep_differences(t, term_family::xterm);
    std::vector<std::string> kept;
    for (size_t i = 0; i < t.count; ++i)
        kept.emplace_back(reinterpret_cast<const char*>(t.keys[i].bytes), t.keys[i].length);
    // The survivors keep the order in which they were added, which this comparison relies on.
    EXPECT_EQ(kept, (std::vector<std::string>{"\x1b[M", "\x1b\t", "\x1b[9z"}));
}

} // namespace

// Code page 437 against the published chart, and the UTF-8 characters typed
// at a terminal: one key each where the page has them, their bytes otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../pc_keys/cp437.h"
#include "../pc_keys/term_keys.h"

namespace {

// The chart, sixteen characters a row, as a PC screen shows them; 0x00 is
// blank, and 0xFF is the no-break space.
const char* const chart[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»",  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩",  "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0",
};

// The chart's characters, one UTF-8 string per byte.
std::vector<std::string> chart_characters()
{
    // Splits the chart's rows into characters, so that the index in the result is the code page
    // byte.
    std::vector<std::string> chars;
    for (const char* row : chart)
        for (const char* c = row; *c != '\0';) {
            std::string one(1, *c++);
            // Bytes of the form 10xxxxxx continue the character begun by the lead byte, as 0xa9
            // does after 0xc3 in é. The NUL that ends a row is not of that form, so the loop
            // cannot run past it.
            while ((static_cast<unsigned char>(*c) & 0xc0) == 0x80)
                one += *c++;
            chars.push_back(one);
        }
    return chars;
}

std::string drawn(uint8_t b)
{
    // Three bytes are enough for the longest UTF-8 form on the chart, whose characters all lie
    // below U+10000.
    uint8_t out[3];
    const size_t n = cp437_draw_utf8(b, out);
    return std::string(reinterpret_cast<const char*>(out), n);
}

// more says whether further bytes may still arrive. It decides whether a sequence cut short is
// need_more or not_character.
utf8_char decode(const std::string& s, bool more)
{
    return decode_utf8_cp437(reinterpret_cast<const uint8_t*>(s.data()), s.size(), more);
}

TEST(Cp437, EveryByteIsDrawnAsTheChartShowsIt)
{
    // But for the bytes a PC console acts on (NUL, BEL, BS, TAB, LF, CR),
    // which keep their byte and their effect; ESC is drawn, never sent.
    const std::vector<unsigned> acting{0x00, 0x07, 0x08, 0x09, 0x0a, 0x0d};
    const std::vector<std::string> chars = chart_characters();
    // Checked before any indexing: one character lost or split in the chart would shift all those
    // after it against their bytes.
    ASSERT_EQ(chars.size(), 256U);
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const bool acts = std::find(acting.begin(), acting.end(), b) != acting.end();
        // The acting bytes must come out as one raw byte, so 0x07 stays 0x07 where the chart shows
        // •.
        EXPECT_EQ(drawn(byte), acts ? std::string(1, static_cast<char>(byte)) : chars[b]) << "byte " << b;
    }
    EXPECT_EQ(drawn(0x1b), "←");
}

TEST(Cp437, EveryUpperHalfCharacterTypedIsItsByte)
{
    const std::vector<std::string> chars = chart_characters();
    // Starts at 0x80 because a plain ASCII byte is not_character to this decoder, as the table in
    // the next test shows with "a".
    for (unsigned b = 0x80; b < 256; ++b) {
        const utf8_char u = decode(chars[b], true);
        EXPECT_EQ(u.status, utf8_status::character) << chars[b];
        // The length is the number of input bytes used up, 2 for é and 3 for ░, not a count of
        // characters.
        EXPECT_EQ(u.length, chars[b].size()) << chars[b];
        EXPECT_EQ(u.byte, b) << chars[b];
    }
}

TEST(Cp437, Utf8ThatIsNotOneCharacterOfThePage)
{
    struct row {
        const char* what;
        std::string bytes;
        bool more;
        utf8_status status;
    };
    // The overlong forms of é matter most: "\xe0\x83\xa9" works out to U+00E9, which is on the
    // page, so it must be refused for its form and not by the lookup. The literal "\xc3" stands
    // apart from "a" because a hex escape would take the a as another digit.
    const std::vector<row> rows{
        {"euro sign, not on the page", "\xe2\x82\xac", true, utf8_status::not_character},
        {"two bytes, not on the page", "\xc4\x80", true, utf8_status::not_character},
        {"last two-byte character, not on the page", "\xdf\xbf", true, utf8_status::not_character},
        {"first three-byte character, not on the page", "\xe0\xa0\x80", true, utf8_status::not_character},
        {"CJK, not on the page", "\xe4\xb8\xad", true, utf8_status::not_character},
        {"emoji, four bytes", "\xf0\x9f\x98\x80", true, utf8_status::not_character},
        {"ASCII", "a", true, utf8_status::not_character},
        {"stray continuation byte", "\xa9", true, utf8_status::not_character},
        {"overlong two-byte form of /", "\xc0\xaf", true, utf8_status::not_character},
        {"overlong C1 lead", "\xc1\x81", true, utf8_status::not_character},
        {"overlong three-byte form of e acute", "\xe0\x83\xa9", true, utf8_status::not_character},
        {"overlong four-byte form", "\xf0\x80\x83\xa9", true, utf8_status::not_character},
        {"surrogate", "\xed\xa0\x80", true, utf8_status::not_character},
        {"above U+10FFFF", "\xf4\x90\x80\x80", true, utf8_status::not_character},
        {"lead F5", "\xf5\x80\x80\x80", true, utf8_status::not_character},
        {"lead then ASCII",
         "\xc3"
         "a",
         true, utf8_status::not_character},
        {"three-byte lead, then a new lead", "\xe2\x94\xc3", true, utf8_status::not_character},
        {"cut short, more may come", "\xc3", true, utf8_status::need_more},
        {"cut short after two of three", "\xe2\x96", true, utf8_status::need_more},
        {"cut short, and nothing more comes", "\xc3", false, utf8_status::not_character},
        {"two of three, and nothing more comes", "\xe2\x96", false, utf8_status::not_character},
    };
    // Just the status is compared; these rows say nothing about length or byte.
    for (const row& r : rows)
        EXPECT_EQ(decode(r.bytes, r.more).status, r.status) << r.what;
}

// The number in the report is decimal Unicode: 233 is U+00E9, é, which the page holds at 0x82, and
// 945 is α at 0xe0. The last row carries the text in a third field as well and must give the same
// key.
TEST(Cp437, CodePointsInKeyReportsTakeThePage)
{
    // kitty's CSI u with a code point: e acute, pound sign, alpha.
    for (const auto& [bytes, ch] : std::vector<std::pair<std::string, uint8_t>>{
             {"\x1b[233u", 0x82}, {"\x1b[163u", 0x9c}, {"\x1b[945u", 0xe0}, {"\x1b[233;;233u", 0x82}}) {
        const decoded_key k =
            decode_key(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), term_family::xterm, true);
        // substr(1) leaves the ESC out of the failure message, so that the terminal showing it
        // does not act on the sequence.
        EXPECT_EQ(k.status, decode_status::key) << bytes.substr(1);
        EXPECT_EQ(k.ch, ch) << bytes.substr(1);
        // The report names a character and not a place on a PC keyboard, so there is no scan code
        // to give.
        EXPECT_EQ(k.scan, 0) << bytes.substr(1);
    }
}

} // namespace

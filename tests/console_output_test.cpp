// The output stream against a scripted write call: the bytes, the line ends,
// when they are written, and what a failing write does.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../console/console_output.h"
#include "fake_platform.h"

namespace {

// Collects the bytes of the DosWrite calls in the order made. The 9 characters cut off are the
// log's "DosWrite " prefix. The fake logs a call before write_room trims it, so a write that falls
// short still stands here whole; what was really taken is in platform::written.
std::vector<std::string> writes_of(const fake::platform& p)
{
    std::vector<std::string> w;
    for (const std::string& c : p.calls)
        if (c.rfind("DosWrite ", 0) == 0)
            w.push_back(c.substr(9));
    return w;
}

TEST(ConsoleOutput, ConversionsAndLineEnds)
{
    struct row {
        const char* format;
        unsigned arg;
        std::string bytes;
        int produced;
    };
    // The NUL row passes its length, 3, because a string built from the bare literal would stop at
    // the NUL. 0x171 comes out as q since %c keeps the low byte, 0x71, just as %04x keeps the low
    // 16 bits of 0x1ffff.
    const row rows[] = {
        {"0x%04x", 0x61, "0x0061", 6},
        {"0x%04x", 0x3b00, "0x3b00", 6},
        {"0x%04x", 0xffff, "0xffff", 6},
        {"0x%04x", 0x1ffff, "0xffff", 6}, // the low 16 bits
        {"(%c)", 0x0a, std::string("(\r\n)"), 3},
        {"(%c)", 0x0d, std::string("(\r)"), 3},
        {"(%c)", 0x00, std::string("(\0)", 3), 3},
        {"(%c)", 0xe0, std::string("(\xe0)"), 3},
        {"(%c)", 0x171, "(q)", 3},
        {"\nKey: ", 0, "\r\nKey: ", 6},
        {"100%%", 0, "100%", 4},
    };
    for (const row& r : rows) {
        // A new script for each row, so that written holds the bytes of this row alone.
        fake::platform& out = fake::reset(HANDTYPE_DEVICE);
        // The result counts characters before line ends are widened: "\nKey: " gives 6 although 7
        // bytes go out. One argument is passed even to the rows without a conversion, which must
        // leave it unused.
        EXPECT_EQ(console_vprint(r.format, &r.arg, 1), r.produced) << r.format;
        EXPECT_EQ(out.written, r.bytes) << r.format << " with " << r.arg;
    }
}

TEST(ConsoleOutput, DeviceShowsEachCallWithOneWrite)
{
    fake::platform& out = fake::reset(HANDTYPE_DEVICE);
    EXPECT_EQ(console_print<"Produces hex scancodes; press any keys, 'q' to exit.">(), 52);
    EXPECT_EQ(console_print<"\nKey: ">(), 6);
    EXPECT_EQ((console_print<"0x%04x (%c)">(0x61, 0x61)), 10);
    EXPECT_EQ(writes_of(out), (std::vector<std::string>{"Produces hex scancodes; press any keys, 'q' to exit.",
                                                        "\r\nKey: ", "0x0061 (a)"}));
    EXPECT_TRUE(console_end());
    EXPECT_EQ(writes_of(out).size(), 3U) << "nothing left for the end";
}

TEST(ConsoleOutput, FileGetsEverythingAtTheEnd)
{
    // A pipe is held to the same rule as a file: text is gathered rather than written call by
    // call.
    for (const uint16_t type : {HANDTYPE_FILE, HANDTYPE_PIPE}) {
        fake::platform& out = fake::reset(type);
        console_print<"Produces hex scancodes; press any keys, 'q' to exit.">();
        console_print<"\nKey: ">();
        console_print<"0x%04x (%c)">(0x61, 0x61);
        console_print<"\nKey: ">();
        console_print<"0x%04x (%c)">(0x71, 0x71);
        // The text is far shorter than one block of 512 characters, so no write is due before
        // console_end.
        EXPECT_TRUE(out.written.empty());
        EXPECT_TRUE(console_end());
        EXPECT_EQ(out.written,
                  "Produces hex scancodes; press any keys, 'q' to exit.\r\nKey: 0x0061 (a)\r\nKey: 0x0071 (q)");
        // 52 characters, then twice 7 bytes of "\r\nKey: " and 10 of the code: 52 + 2 * 17 = 86.
        EXPECT_EQ(out.written.size(), 86U);
        EXPECT_EQ(out.write_sizes.size(), 1U);
    }
}

TEST(ConsoleOutput, FileGetsBlocksOf512Characters)
{
    fake::platform& out = fake::reset(HANDTYPE_FILE);
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        console_print<"\nKey: ">();
        console_print<"0x%04x (%c)">(0x61, 0x61);
        // Kept with bare line feeds, because blocks are measured in characters before the CR is
        // added. Adding the CR here would move every later cut.
        expected += "\nKey: 0x0061 (a)";
    }
    ASSERT_TRUE(console_end());
    const std::vector<std::string> w = writes_of(out);
    // 100 rounds of 16 characters are 1600, and (1600 + 511) / 512 rounds up to 4 writes: three
    // full blocks and one of 64 characters.
    ASSERT_EQ(w.size(), (expected.size() + 511) / 512);
    for (size_t i = 0; i < w.size(); ++i) {
        // substr stops at the end of the text, so the last block may be short. A full block holds
        // 32 line feeds here, so its 512 characters make 544 bytes on the wire.
        std::string block = expected.substr(i * 512, 512);
        std::string wire;
        for (char c : block)
            wire += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(w[i], wire) << "block " << i;
    }
}

// Texts of 16 characters with line feeds and carriage returns often, so
// that the ends of blocks fall on, inside and next to the CR LF of a line
// feed; and the picks of them to print.
std::vector<std::string> texts_with_line_ends(std::mt19937& rng)
{
    std::vector<std::string> texts;
    for (int t = 0; t < 64; ++t) {
        std::string text;
        for (int i = 0; i < 16; ++i)
            text += "ab\n\r"[rng() % 4];
        texts.push_back(text);
    }
    return texts;
}

enum class way : uint8_t { general, put, put_each };

// The picked texts printed to a file: with console_text, one console_put
// each, or console_put_each in runs of random length.
std::pair<std::string, std::vector<size_t>> printed(const std::vector<std::string>& texts,
                                                    const std::vector<uint8_t>& picks, way how)
{
    // Built in the order of texts, so that one pick selects the same text in either form.
    std::vector<wire_text> wires;
    for (const std::string& t : texts)
        wires.push_back(wire_text_of(t.data(), t.size()));
    fake::platform& out = fake::reset(HANDTYPE_FILE);
    // A fixed seed of its own, so the run lengths repeat on each call and take no draws from the
    // generator that makes the texts and picks.
    std::mt19937 rng(3);
    // The header has no step: a run moves i on by n, a single text by one.
    for (size_t i = 0; i < picks.size();) {
        if (how == way::put_each) {
            // Between 1 and 100 picks, cut to what is left. The loop condition leaves at least one
            // pick, so n is never 0.
            const size_t n = std::min<size_t>(1 + rng() % 100, picks.size() - i);
            // The result expected is 16, the length of one text, however many texts the run holds.
            EXPECT_EQ(console_put_each(wires.data(), 16, picks.data() + i, n), 16);
            i += n;
            continue;
        }
        // i moves on here, so the line below reaches the same pick as i - 1.
        const std::string& t = texts[picks[i++]];
        EXPECT_EQ(how == way::put ? console_put(wires[picks[i - 1]]) : console_text(t.data(), t.size()), 16);
    }
    // 400 picks make 6400 characters, twelve full blocks and half of another. That last half is
    // written here, so the results must be read afterwards.
    EXPECT_TRUE(console_end());
    // Copies, because the next reset overwrites the platform that out refers to.
    return {out.written, out.write_sizes};
}

TEST(ConsoleOutput, TextsKnownAheadGiveTheBytesOfTheGeneralWay)
{
    std::mt19937 rng(7);
    const std::vector<std::string> texts = texts_with_line_ends(rng);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> picks;
        for (int i = 0; i < 400; ++i)
            picks.push_back(static_cast<uint8_t>(rng() % texts.size()));
        const auto general = printed(texts, picks, way::general);
        for (const way how : {way::put, way::put_each}) {
            const auto known = printed(texts, picks, how);
            ASSERT_EQ(known.first, general.first) << "round " << round;
            // The sizes are compared as well as the bytes, so that both ways must also cut their
            // blocks at the same places.
            ASSERT_EQ(known.second, general.second) << "round " << round;
        }
    }
}

TEST(ConsoleOutput, WriteFailingWhenATextKnownAheadFillsTheBlock)
{
    const wire_text a = wire_text_of("0x0061 (a)", 10);
    // Sixty picks of text 0, the only one there is: the same 600 characters in both passes.
    const std::vector<uint8_t> picks(60, 0);
    for (const bool each : {false, true}) {
        fake::platform& out = fake::reset(HANDTYPE_FILE);
        out.write_room = 0;
        int results = 0;
        int failed = 0;
        if (each) {
            // A run reports a lost block as one negative result for the whole call, so it counts
            // as a single failure.
            failed = console_put_each(&a, 10, picks.data(), picks.size()) < 0 ? 1 : 0;
        } else {
            for (int i = 0; i < 60; ++i) { // 600 characters: one block fills
                // 51 texts make 510 characters, so the 52nd fills the block and gets the failure.
                // The calls after it return 10 again, which leaves 59 * 10.
                const int r = console_put(a);
                failed += r < 0 ? 1 : 0;
                results += r > 0 ? r : 0;
            }
            EXPECT_EQ(results, 59 * 10) << "every other call gives its characters";
        }
        EXPECT_EQ(failed, 1);
        // The refused write is recorded with size 0. A second entry would mean the stream had
        // tried again after the loss.
        EXPECT_EQ(out.write_sizes.size(), 1U);
        EXPECT_FALSE(console_end());
        // 28 is the fake's default write_errno, kept by the stream until it is asked for.
        EXPECT_EQ(console_error(), 28);
    }
}

TEST(ConsoleOutput, LongRunTimeFormatGoesOutWhole)
{
    fake::platform& out = fake::reset(HANDTYPE_FILE);
    // Longer than a 16-bit count can hold, 65535. The different last character shows whether the
    // tail arrived.
    std::string text(70000, 'k');
    text[69999] = 'z';
    EXPECT_EQ(console_vprint(text.c_str(), nullptr, 0), 70000);
    EXPECT_TRUE(console_end());
    EXPECT_EQ(out.written, text);
    EXPECT_EQ(out.write_sizes.front(), 512U);
}

TEST(ConsoleOutput, WriteFailingMidCallGivesUpTheRestAndWritesNoMore)
{
    fake::platform& out = fake::reset(HANDTYPE_FILE);
    out.write_room = 0;
    EXPECT_FALSE(console_failed());
    // More than one block, so the write happens inside the call and its failure can be the call's
    // own result.
    std::string long_text(600, 'x');
    EXPECT_EQ(console_vprint(long_text.c_str(), nullptr, 0), -1);
    EXPECT_EQ(out.write_sizes.size(), 1U) << "the rest of the format is given up";
    EXPECT_TRUE(console_failed());
    out.write_room = 1000; // room again: a later block would follow a lost one
    // Printing still returns its count after the loss, so a caller has to ask console_failed or
    // console_end to learn of it.
    EXPECT_EQ(console_print<"y">(), 1);
    EXPECT_FALSE(console_end());
    EXPECT_EQ(console_error(), 28);
    EXPECT_EQ(out.write_sizes.size(), 1U) << "nothing is written after the lost block";
    EXPECT_EQ(out.written, "");
}

TEST(ConsoleOutput, FailingOnADeviceAtTheEndOfACallIsSeen)
{
    fake::platform& out = fake::reset(HANDTYPE_DEVICE);
    out.write_room = 0;
    // The write comes after the text has been formatted, so the call returns its 6 characters even
    // though no byte was taken.
    EXPECT_EQ(console_print<"\nKey: ">(), 6);
    EXPECT_TRUE(console_failed()) << "the caller learns that nothing is shown any more";
    out.write_room = 1000;
    console_print<"0x%04x">(0x61);
    EXPECT_EQ(out.written, "");
}

TEST(ConsoleOutput, ShortWriteAtTheEndIsALoss)
{
    fake::platform& out = fake::reset(HANDTYPE_DEVICE);
    // Room for half of "0x0061": the fake takes "0x0" and returns its error code along with the
    // short count.
    out.write_room = 3;
    EXPECT_EQ(console_print<"0x%04x">(0x61), 6) << "a failure at the end of a call is not the caller's";
    EXPECT_EQ(out.written, "0x0");
    EXPECT_FALSE(console_end());
}

} // namespace

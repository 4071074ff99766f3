// The key display loop over the real reader and output stream, with a
// scripted keyboard and write call: whole sessions, byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "../console/console_output.h"
#include "../key_display/key_display.h"
#include "fake_platform.h"

namespace {

// Drives the whole key display loop against a fake platform. A test resets the fake with the
// output's handle type, queues keystrokes, calls run_key_display and then compares the written
// bytes, the result or the calls made. The keystrokes are consumed as the loop reads them, so the
// queue left over shows how far it read. Output to a file is held in blocks, so console_end has to
// run before the written bytes are compared. The fake is shared by all the tests, and the reset at
// the start is what keeps them apart.
const std::string banner = "Produces hex scancodes; press any keys, 'q' to exit.";

struct session {
    const char* name;
    std::vector<fake::keystroke> keys; // then the input ends
    // The line end comes before a key's text, not after it, because the banner is written without
    // one; the last line therefore stays open.
    std::string lines;                 // after the banner, line ends as written
    // In these rows it equals the length of the last text written: 52 when the banner stands
    // alone, 10 for a text such as "0x0071 (q)".
    int result;
};

// GoogleTest finds this by argument type and prints the row's name in a failure message in place
// of the struct's raw bytes.
void PrintTo(const session& c, std::ostream* os) { *os << c.name; }

class Session : public testing::TestWithParam<session> {};

TEST_P(Session, PrintsOneLinePerKeystroke)
{
    const session& s = GetParam();
    fake::platform& p = fake::reset(HANDTYPE_FILE);
    p.keys.assign(s.keys.begin(), s.keys.end());
    EXPECT_EQ(run_key_display(), s.result);
    // This hands over the block still held, without which a short session's text would be missing
    // from the comparison below.
    EXPECT_TRUE(console_end());
    EXPECT_EQ(p.written, banner + s.lines);
}

// From a file, with the ordinary keys handed in runs: the same bytes.
TEST_P(Session, TheSameFromAFileInRuns)
{
    const session& s = GetParam();
    fake::platform& p = fake::reset(HANDTYPE_FILE);
    p.stdin_type = HANDTYPE_FILE;
    // Three keys to a run put a 'q' in the middle of a run, as in stops_at_q, where the key behind
    // it must still not be shown.
    p.run_length = 3;
    p.keys.assign(s.keys.begin(), s.keys.end());
    EXPECT_EQ(run_key_display(), s.result);
    EXPECT_TRUE(console_end());
    EXPECT_EQ(p.written, banner + s.lines);
}

// A keystroke's first field is the return code, and a value other than 0 makes the read fail. The
// reader then gives -1, which shows as 0xffff; a failed second read fills the high byte alone,
// 0xff00.
constexpr uint16_t failed = 5;

// clang-format off
INSTANTIATE_TEST_SUITE_P(KeyDisplay, Session, testing::Values(
    session{"a_f1_q", {{0, 'a', 0x1e}, {0, 0x00, 0x3b}, {0, 'q', 0x10}},
            "\r\nKey: 0x0061 (a)\r\nKey: 0x3b00\r\nKey: 0x0071 (q)", 10},
    session{"gray_prefix_is_a_key_of_its_own", {{0, 0xe0, 0x48}, {0, 'q', 0x10}},
            "\r\nKey: 0x00e0 (\xe0)\r\nKey: 0x0048 (H)\r\nKey: 0x0071 (q)", 10},
    session{"uppercase_q_goes_on", {{0, 'Q', 0x10}, {0, 'q', 0x10}},
            "\r\nKey: 0x0051 (Q)\r\nKey: 0x0071 (q)", 10},
    session{"stops_at_q", {{0, 'q', 0x10}, {0, 'a', 0x1e}}, "\r\nKey: 0x0071 (q)", 10},
    session{"carriage_return", {{0, 0x0d, 0x1c}, {0, 'q', 0x10}}, "\r\nKey: 0x000d (\r)\r\nKey: 0x0071 (q)", 10},
    session{"line_feed", {{0, 0x0a, 0x24}, {0, 'q', 0x10}}, "\r\nKey: 0x000a (\r\n)\r\nKey: 0x0071 (q)", 10},
    session{"backspace_and_bell", {{0, 0x08, 0x0e}, {0, 0x07, 0x08}, {0, 'q', 0x10}},
            "\r\nKey: 0x0008 (\b)\r\nKey: 0x0007 (\a)\r\nKey: 0x0071 (q)", 10},
    session{"zero_scan_code_takes_the_next_key", {{0, 0x00, 0x00}, {0, 'a', 0x1e}, {0, 'q', 0x10}},
            "\r\nKey: 0x6100\r\nKey: 0x0071 (q)", 10},
    session{"extended_key_cannot_end_it", {{0, 0x00, 0x71}, {0, 'q', 0x10}},
            "\r\nKey: 0x7100\r\nKey: 0x0071 (q)", 10},
    session{"failed_read", {{failed, 0, 0}, {0, 'q', 0x10}}, "\r\nKey: 0xffff\r\nKey: 0x0071 (q)", 10},
    session{"failed_second_read", {{0, 0x00, 0x00}, {failed, 0, 0}, {0, 'q', 0x10}},
            "\r\nKey: 0xff00\r\nKey: 0x0071 (q)", 10},
    session{"end_of_input_adds_no_line", {{0, 'a', 0x1e}}, "\r\nKey: 0x0061 (a)", 10},
    session{"end_inside_an_extended_key", {{0, 0x00, 0x00}}, std::string("\r\nKey: 0x0000 (\0)", 17), 10},
    session{"no_input_at_all", {}, "", 52}),
    [](const testing::TestParamInfo<session>& p) { return std::string(p.param.name); });
// clang-format on

TEST(KeyDisplay, GivesUpWhenReadsKeepFailing)
{
    fake::platform& p = fake::reset(HANDTYPE_FILE);
    // Far more failures than the limit, so the loop must stop by itself and not because the input
    // ran out.
    for (int i = 0; i < 1000; ++i)
        p.keys.push_back({failed, 0, 0});
    EXPECT_EQ(run_key_display(), -1);
    console_end();
    std::string lines;
    // The tenth failure in a row is still shown, and then the loop ends with -1.
    for (int i = 0; i < 10; ++i)
        lines += "\r\nKey: 0xffff";
    EXPECT_EQ(p.written, banner + lines);
}

TEST(KeyDisplay, ASuccessfulReadResetsTheFailureCount)
{
    fake::platform& p = fake::reset(HANDTYPE_FILE);
    for (int round = 0; round < 5; ++round) {
        // Nine failures are one short of the limit. The five rounds add up to 45, so a count that
        // was not reset by the 'a' would end the loop in the second round with -1.
        for (int i = 0; i < 9; ++i)
            p.keys.push_back({failed, 0, 0});
        p.keys.push_back({0, 'a', 0x1e});
    }
    p.keys.push_back({0, 'q', 0x10});
    EXPECT_EQ(run_key_display(), 10);
}

TEST(KeyDisplay, EndsAtTheFirstFailedWrite)
{
    // A file that takes one block and no more, or a terminal that takes
    // nothing: the keys left are not read, and nothing after the loss is
    // written.
    for (const uint16_t type : {HANDTYPE_FILE, HANDTYPE_DEVICE, HANDTYPE_PIPE}) {
        // The pipe value is just a mark for the third round: its output is a file too, and what
        // differs is that the keys come from a file in runs.
        fake::platform& p = fake::reset(type == HANDTYPE_PIPE ? HANDTYPE_FILE : type);
        if (type == HANDTYPE_PIPE) { // keys from a file, in runs
            p.stdin_type = HANDTYPE_FILE;
            p.run_length = 64;
        }
        // With no room at all on the device, the banner itself is the write that fails.
        p.write_room = type != HANDTYPE_DEVICE ? 512 + 31 : 0; // the first block's bytes
        for (int i = 0; i < 1000; ++i)
            p.keys.push_back({0, 'a', 0x1e});
        EXPECT_EQ(run_key_display(), -1) << type;
        // The loss is remembered after the loop has returned, so ending the output reports it as
        // well.
        EXPECT_FALSE(console_end());
        EXPECT_EQ(console_error(), 28);
        // The bound leaves slack for keys taken before the loss shows: about 29 lines of 17 bytes
        // follow the banner in 543 bytes, and a run takes 64 keys at once.
        EXPECT_GT(p.keys.size(), 900U) << "the input is not read on after the loss";
        EXPECT_EQ(p.written.size(), type != HANDTYPE_DEVICE ? 512U + 31U : 0U) << "one block, its LFs as CR LF";
    }
}

// Thousands of keys from a file, every kind among them, in runs of every
// length: the same blocks as key by key, whatever key a block ends in.
TEST(KeyDisplay, RunsOfKeysGiveTheBlocksOfKeyByKey)
{
    // A fixed seed gives the same keys on each run of the test, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<fake::keystroke> keys;
    for (int i = 0; i < 5000; ++i) {
        // About one key in eight is drawn from NUL, 0xe0, LF and CR, the bytes that are treated
        // specially, which evenly spread bytes would rarely give.
        auto ch = static_cast<uint8_t>(rng() % 8 == 0 ? "\0\xe0\n\r"[rng() % 4] : rng() % 256);
        ch = ch == 'q' ? 'Q' : ch; // the end comes last
        // A zero scan code after NUL or 0xe0 holds nothing back, so the next key's byte is read in
        // its place; a third of the keys are given one to make such pairs common.
        keys.push_back({0, ch, static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 256)});
    }
    keys.push_back({0, 'q', 0x10});
    const auto run = [&](size_t run_length) {
        fake::platform& p = fake::reset(HANDTYPE_FILE);
        p.stdin_type = HANDTYPE_FILE;
        p.run_length = run_length;
        p.keys.assign(keys.begin(), keys.end());
        const int result = run_key_display();
        EXPECT_TRUE(console_end());
        // The write sizes and the number of keys left are compared too, since equal bytes could
        // still have been cut into other blocks or read too far.
        return std::make_tuple(result, p.written, p.write_sizes, p.keys.size());
    };
    const auto key_by_key = run(0);
    // Many block ends are needed for them to fall on different kinds of keys.
    EXPECT_GT(std::get<2>(key_by_key).size(), 50U);
    for (const size_t run_length : {1, 2, 31, 32, 33, 255})
        EXPECT_EQ(run(run_length), key_by_key) << run_length;
}

TEST(KeyDisplay, OnADeviceEachTextIsShownBeforeTheNextWait)
{
    fake::platform& p = fake::reset(HANDTYPE_DEVICE);
    p.keys = {{0, 0x00, 0x3b}, {0, 'q', 0x10}};
    // There is no console_end here: on a device the texts must already be out when the loop waits
    // again.
    run_key_display();
    std::vector<std::string> order;
    for (const std::string& c : p.calls)
        if (c != "KbdGetStatus")
            order.push_back(c);
    // The F1 key gives two bytes, 0x00 and 0x3b, from one wait, so a single KbdCharIn stands
    // before 0x3b00.
    EXPECT_EQ(order, (std::vector<std::string>{"DosWrite " + banner, "KbdCharIn in ascii",
                                               "DosWrite \r\nKey: ", "DosWrite 0x3b00", "KbdCharIn in ascii",
                                               "DosWrite \r\nKey: ", "DosWrite 0x0071 (q)"}));
}

} // namespace

// The key reader against a scripted keyboard: what each call returns, what it
// holds back, and the keyboard calls it makes in which mode.
#include <gtest/gtest.h>

#include "../console/key_reader.h"
#include "fake_platform.h"

namespace {

using calls = std::vector<std::string>;

// Calls read_key_byte against scripted keystrokes and checks the bytes it returns, together with
// the log of keyboard calls it made. A keystroke whose character is 0x00 or 0xe0 comes out in two
// calls: the prefix first, with the scan code held in the global pending_scan_code, then the scan
// code. Around a wait the reader may have to switch the keyboard from binary to ASCII mode and
// back, and the log shows that order. Each test resets the fake first, since the pending code and
// the mode outlast a call.
struct byte_case {
    const char* name;
    std::vector<fake::keystroke> keys;
    std::vector<int> results; // of successive read_key_byte calls
    size_t waits;             // KbdCharIn calls they make
};

void PrintTo(const byte_case& c, std::ostream* os) { *os << c.name; }

class ByteSequence : public testing::TestWithParam<byte_case> {};

TEST_P(ByteSequence, HandsOutPrefixThenScanCode)
{
    const byte_case& c = GetParam();
    fake::platform& kbd = fake::reset();
    kbd.keys.assign(c.keys.begin(), c.keys.end());
    std::vector<int> got;
    // The expected results set how many calls are made, so function_key makes three calls for two
    // keystrokes: the first wait serves both 0x00 and 0x3b.
    for (size_t i = 0; i < c.results.size(); ++i)
        got.push_back(read_key_byte());
    EXPECT_EQ(got, c.results);
    // The log entry names the mode, so a wait made in binary mode would not be counted. In
    // scan_code_zero there are two waits for two bytes, because a zero scan code is the same as
    // nothing pending.
    EXPECT_EQ(std::count(kbd.calls.begin(), kbd.calls.end(), "KbdCharIn in ascii"), static_cast<long>(c.waits));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(KeyReader, ByteSequence, testing::Values(
    // name                 keystrokes (rc, ch, scan)                 results                 waits
    byte_case{"function_key",   {{0, 0x00, 0x3b}, {0, 'a', 0x1e}},   {0x00, 0x3b, 'a'},       2},
    byte_case{"gray_key",       {{0, 0xe0, 0x48}},                   {0xe0, 0x48},            1},
    byte_case{"scan_code_zero", {{0, 0x00, 0x00}, {0, 'a', 0x1e}},   {0x00, 'a'},             2},
    byte_case{"ordinary_key",   {{0, 'a', 0x1e}, {0, 'b', 0x30}},    {'a', 'b'},              2},
    byte_case{"failed_wait",    {{5, 0x00, 0x3b}, {0, 'a', 0x1e}},   {-1, 'a'},               2},
    byte_case{"input_ended",    {},                                  {key_input_ended},       1}),
    [](const testing::TestParamInfo<byte_case>& p) { return std::string(p.param.name); });
// clang-format on

TEST(KeyReader, PendingScanCodeIsReturnedWithoutTouchingTheKeyboard)
{
    fake::platform& kbd = fake::reset();
    kbd.keys = {{0, 0x00, 0x3b}};
    EXPECT_EQ(read_key_byte(), 0x00);
    EXPECT_EQ(pending_scan_code, 0x3b);
    // Empties the log so that the check below covers the second call alone.
    kbd.calls.clear();
    EXPECT_EQ(read_key_byte(), 0x3b);
    EXPECT_TRUE(kbd.calls.empty());
    // Handing the code out must also clear it, or it would be returned again in place of the next
    // key.
    EXPECT_EQ(pending_scan_code, 0);
}

TEST(KeyReader, AsciiModeKeyboardIsLeftAlone)
{
    fake::platform& kbd = fake::reset();
    kbd.keys = {{0, 'a', 0x1e}};
    EXPECT_EQ(read_key_byte(), 'a');
    // The status is still asked, to learn the mode, but no KbdSetStatus follows.
    EXPECT_EQ(kbd.calls, (calls{"KbdGetStatus", "KbdCharIn in ascii"}));
}

// A pipe or file has no mode to lend: its status is asked at the first
// read only, and every byte after it is just the wait.
TEST(KeyReader, StreamInputIsAskedForItsStatusOnce)
{
    for (const uint16_t type : {HANDTYPE_PIPE, HANDTYPE_FILE}) {
        fake::platform& kbd = fake::reset();
        kbd.stdin_type = type;
        kbd.keys = {{0, 'a', 0x1e}, {0, 0x00, 0x3b}, {5, 0, 0}, {0, 0xe0, 0x48}, {0, 'b', 0x30}};
        std::vector<int> got;
        // Five keystrokes give seven results: F1 and the gray key give two each, and the failed
        // read gives -1.
        for (int i = 0; i < 7; ++i)
            got.push_back(read_key_byte());
        EXPECT_EQ(got, (std::vector<int>{'a', 0x00, 0x3b, -1, 0xe0, 0x48, 'b'})) << "type " << type;
        EXPECT_EQ(read_key_byte(), key_input_ended);
        const std::string wait = "KbdCharIn in ascii";
        // Six waits, five for the keystrokes and one that finds the end. The failed read in the
        // middle does not cause the status to be asked again.
        EXPECT_EQ(kbd.calls, (calls{"KbdGetStatus", wait, wait, wait, wait, wait, wait})) << "type " << type;
    }
}

TEST(KeyReader, BinaryModeIsSwitchedForTheWaitAndBack)
{
    fake::platform& kbd = fake::reset();
    kbd.mode = KEYBOARD_BINARY_MODE;
    kbd.keys = {{0, 'a', 0x1e}, {5, 0, 0}};
    EXPECT_EQ(read_key_byte(), 'a');
    EXPECT_EQ(read_key_byte(), -1); // the wait failed: binary mode still comes back
    const calls one_wait{"KbdGetStatus", "KbdSetStatus ascii", "KbdCharIn in ascii", "KbdSetStatus binary"};
    calls both = one_wait;
    // On a keyboard the whole round is repeated for the second call, status included, and the
    // failed wait is still followed by the switch back.
    both.insert(both.end(), one_wait.begin(), one_wait.end());
    EXPECT_EQ(kbd.calls, both);
    EXPECT_EQ(kbd.mode, KEYBOARD_BINARY_MODE);
    EXPECT_EQ(pending_scan_code, 0);
}

TEST(KeyReader, InputEndingInBinaryModeStillRestoresIt)
{
    fake::platform& kbd = fake::reset();
    kbd.mode = KEYBOARD_BINARY_MODE;
    // The end of input is reported as such even though a mode switch comes after it; the restore
    // must not hide the result.
    EXPECT_EQ(read_key_byte(), key_input_ended);
    EXPECT_EQ(kbd.mode, KEYBOARD_BINARY_MODE);
}

TEST(KeyReader, FailuresBeforeTheWait)
{
    {
        fake::platform& kbd = fake::reset();
        kbd.get_status_rc = 5;
        kbd.keys = {{0, 'a', 0x1e}};
        EXPECT_EQ(read_key_byte(), -1);
        EXPECT_EQ(kbd.calls, (calls{"KbdGetStatus"})) << "no wait after a failed status";
    }
    {
        fake::platform& kbd = fake::reset();
        kbd.mode = KEYBOARD_BINARY_MODE;
        // The codes are used up one for each KbdSetStatus call, and calls after the last one
        // succeed.
        kbd.set_status_rcs = {5};
        kbd.keys = {{0, 'a', 0x1e}};
        EXPECT_EQ(read_key_byte(), -1);
        // The switch failed, so the mode was not changed and there is nothing to wait for or to
        // restore.
        EXPECT_EQ(kbd.calls, (calls{"KbdGetStatus", "KbdSetStatus ascii"}));
        EXPECT_EQ(read_key_byte(), 'a') << "the next call starts again";
    }
}

TEST(KeyReader, FailedRestoreOfBinaryModeFailsTheCall)
{
    fake::platform& kbd = fake::reset();
    kbd.mode = KEYBOARD_BINARY_MODE;
    // The switch to ASCII succeeds and the switch back fails, after the key has already been read.
    kbd.set_status_rcs = {0, 5};
    kbd.keys = {{0, 0x00, 0x3b}};
    EXPECT_EQ(read_key_byte(), -1);
    // If 0x3b were kept, the next call would return a scan code whose 0x00 prefix the caller had
    // never been given.
    EXPECT_EQ(pending_scan_code, 0) << "nothing held back from a failed call";
}

} // namespace

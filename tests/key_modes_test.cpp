// The key modes negotiation against scripted answers: what is asked, what
// each answer and each terminal's name leads to, and what is given back.
#include "../pc_keys/key_modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Plays the terminal's side of the key modes negotiation. key_modes_start sends the first queries,
// key_modes_reply takes an answer and may send more, and key_modes_send_resets gives back what was
// set; all of them write through a callback that appends to this list. The negotiation's state
// outlives a test, so key_modes_forget has to come before a new start. The list is cleared between
// steps, so that a comparison sees the strings of one step and not those before it.
std::vector<std::string> sent;
// A query gets a leading "?" that is not among the bytes sent, so a query and a setting cannot be
// mistaken for each other in a comparison.
void record(const char* bytes, size_t n, bool query) { sent.push_back((query ? "?" : "") + std::string(bytes, n)); }

// xterm's keypad transmit mode, as its entry gives it.
const entry_modes xterm_entry{"\x1b[?1h\x1b=", 7, "\x1b[?1l\x1b>", 7, true};
const std::string smkx = "\x1b[?1h\x1b=";
const std::string rmkx = "\x1b[?1l\x1b>";
// Asks for modes 1 and 66, the cursor key and keypad modes that smkx changes. It has to go out
// before smkx, or the answers would describe the new state and not the one to give back.
const std::string settings_query = "?\x1b[?1$p\x1b[?66$p";
// The kitty query stands between a cursor save and restore, ESC 7 and ESC 8. Their digits are
// written as \x37 and \x38 because a plain digit after \x1b would be read as part of the hex
// escape. The device attributes query comes last, so its answer shows that the earlier queries
// have had their turn.
const std::string first_query = "?\x1b\x37\x1b[?u\x1b\x38\x1b[?9001$p\x1b[c";
// The second round asks for the terminal's name and version, and ends with the same closing query.
const std::string identity_query = "?\x1b[>0q\x1b[>c\x1b[c";

constexpr reply_report da1{reply_kind::primary_attributes, 0, 0};
constexpr reply_report kitty_flags{reply_kind::kitty_flags, 0, 0};
// The settings follow DECRPM: 0 is a mode the terminal does not know, 1 is set and 2 is reset. A 2
// for mode 9001 therefore means that it can be switched on.
constexpr reply_report decrpm(uint32_t mode, uint32_t setting) { return {reply_kind::mode_report, mode, setting}; }
constexpr reply_report da2(uint32_t id, uint32_t version) { return {reply_kind::secondary_attributes, id, version}; }
// The value is 1 for a name that the reply parser recognises, such as XTerm(379), and 0 for
// another.
constexpr reply_report xtversion_xterm{reply_kind::version, 1, 0};
constexpr reply_report xtversion_other{reply_kind::version, 0, 0};
// The 4 selects modifyOtherKeys among xterm's key resources, and the level is the one in force
// when the terminal answers.
constexpr reply_report modify_keys(uint32_t level) { return {reply_kind::modify_keys, 4, level}; }

std::vector<std::string> resets()
{
    sent.clear();
    key_modes_send_resets(record);
    return sent;
}

void start(const entry_modes& entry = xterm_entry)
{
    // Without this, answers and settings from the previous row would carry over into the next.
    key_modes_forget();
    sent.clear();
    key_modes_start(entry, record);
}

} // namespace

TEST(KeyModes, AskedOnlyWhereTheOutputIsTheTerminalOrAFile)
{
    // regular file  same terminal  asked
    EXPECT_TRUE(key_modes_may_ask({true, false}));
    // Either condition is enough by itself; asking is refused when both are false.
    EXPECT_TRUE(key_modes_may_ask({false, true}));
    EXPECT_FALSE(key_modes_may_ask({false, false})) << "a pipe, or another terminal";
}

TEST(KeyModes, FirstQueries)
{
    start();
    EXPECT_EQ(sent, (std::vector<std::string>{settings_query, smkx, first_query}));
    EXPECT_TRUE(key_modes_asked());
    EXPECT_TRUE(key_modes_awaiting());
    // A terminal that takes no queries (dumb, hard copy, no cursor save):
    // keypad transmit mode alone, or nothing.
    start({"\x1b=", 2, "\x1b>", 2, false});
    // The entry's own string still goes out, but without the settings query before it, as no
    // answer could be expected.
    EXPECT_EQ(sent, (std::vector<std::string>{"\x1b="}));
    EXPECT_FALSE(key_modes_asked());
    EXPECT_FALSE(key_modes_awaiting());
    start({"", 0, "", 0, false});
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(resets(), (std::vector<std::string>{}));
}

// Each terminal by its answers: what is then sent, and given back at the
// end, newest first.
TEST(KeyModes, EachTerminalByItsAnswers)
{
    // The order of preference shows in the rows. With both kitty flags and mode 9001 on offer,
    // 9001 is set and the kitty protocol is left alone; with 9001 answered as 0, kitty's flags 29
    // are pushed. If 9001 is already on, nothing is sent and nothing but smkx is undone. A first
    // DA1 with neither on offer starts the second round, and an answer for 9001 after it is too
    // late to be taken.
    struct row {
        const char* terminal;
        std::vector<reply_report> answers;
        std::vector<std::string> then_sent;
        std::vector<std::string> given_back;
        // True when the terminal confirms level 2. An xterm that still answers 1 after the
        // setting, or a tmux that does not answer, leaves it false.
        bool ctrl_h_reported;
        // Decided by the DA2 answer: 24 and the pair 64;0 give true, while 64;1 does not, so the
        // version counts as well as the number.
        bool keypad_num_lock_off;
    };
    const std::string mok_query = "?\x1b[?4m";
    const std::string mok_set = "\x1b[>4;2m";
    // The level is asked twice. The first answer says what to give back, so 1 leads to
    // "\x1b[>4;1m" and 0 or no answer to "\x1b[>4m"; the second shows whether the setting took
    // hold.
    const std::vector<std::string> mok_sent{identity_query, mok_query, mok_set, mok_query, "?\x1b[c"};
    // Mode 1036 is asked before it is set, so that it is reset at the end just where it was found
    // reset.
    const std::vector<std::string> meta_sent{identity_query, "?\x1b[?1036$p", "\x1b[?1036h", "?\x1b[c"};
    // clang-format off
    const row rows[] = {
        {"kitty", {kitty_flags, decrpm(9001, 0), da1}, {"\x1b[>29u"}, {"\x1b[<u", rmkx}, false, false},
        {"xterm.js, both options", {kitty_flags, decrpm(9001, 2), da1}, {"\x1b[?9001h"}, {"\x1b[?9001l", rmkx},
         false, false},
        {"win32-input-mode found on", {decrpm(9001, 1), da1}, {}, {rmkx}, false, false},
        {"win32-input-mode asked later", {da1, decrpm(9001, 2)}, {identity_query}, {rmkx}, false, false},
        {"xterm", {da1, xtversion_xterm, da2(41, 379), da1, modify_keys(0), modify_keys(2), da1},
         mok_sent, {"\x1b[>4m", rmkx}, true, false},
        {"xterm at level 1", {da1, da2(41, 379), da1, modify_keys(1), modify_keys(1), da1},
         mok_sent, {"\x1b[>4;1m", rmkx}, false, false},
        {"tmux", {da1, da2(84, 0), da1, da1}, mok_sent, {"\x1b[>4m", rmkx}, false, false},
        {"mlterm", {da1, da2(24, 279), da1, decrpm(1036, 2), da1}, meta_sent, {"\x1b[?1036l", rmkx}, false, true},
        {"mlterm with it on", {da1, da2(24, 279), da1, decrpm(1036, 1), da1}, meta_sent, {"", rmkx}, false, true},
        {"zutty", {da1, da2(64, 0), da1}, {identity_query}, {rmkx}, false, true},
        {"another of DA2 64", {da1, da2(64, 1), da1}, {identity_query}, {rmkx}, false, false},
        {"a terminal of no name", {da1, xtversion_other, da2(1, 0), da1}, {identity_query}, {rmkx}, false, false},
        {"cursor and keypad found set", {decrpm(1, 1), decrpm(66, 1), kitty_flags, da1}, {"\x1b[>29u"},
         {"\x1b[<u", rmkx + "\x1b[?1h\x1b="}, false, false},
        {"answers nothing", {}, {}, {rmkx}, false, false},
    };
    // clang-format on
    for (const row& r : rows) {
        start();
        // Drops the first queries, which are the same for each row and have a test of their own.
        sent.clear();
        for (const reply_report& a : r.answers)
            key_modes_reply(a, record);
        EXPECT_EQ(sent, r.then_sent) << r.terminal;
        // The closing DA1 ends the wait. A row without answers, or whose last answer is something
        // else, is still waiting.
        EXPECT_EQ(key_modes_awaiting(), r.answers.empty() || r.answers.back() != da1 ||
                                            r.terminal == std::string("win32-input-mode asked later"))
            << r.terminal;
        EXPECT_EQ(key_modes_report_ctrl_h(), r.ctrl_h_reported) << r.terminal;
        EXPECT_EQ(key_modes_keypad_with_num_lock_off(), r.keypad_num_lock_off) << r.terminal;
        // This comes last in the loop because resets() empties the list that the earlier check
        // reads.
        EXPECT_EQ(resets(), r.given_back) << r.terminal;
    }
}

TEST(KeyModes, SetAgainAfterAStopAsTaken)
{
    start();
    for (const reply_report& a : {kitty_flags, da1})
        key_modes_reply(a, record);
    sent.clear();
    // Sends the settings already agreed on without asking again: the terminal's answers from
    // before the stop still hold.
    key_modes_send_sets(record);
    EXPECT_EQ(sent, (std::vector<std::string>{smkx, "\x1b[>29u"})) << "oldest first";
    EXPECT_EQ(resets(), (std::vector<std::string>{"\x1b[<u", rmkx})) << "newest first";
    // Answers after the negotiation is over change nothing.
    sent.clear();
    // DA1 has closed the negotiation, so even an identity that would have led to modifyOtherKeys
    // has no effect.
    key_modes_reply(kitty_flags, record);
    key_modes_reply(da1, record);
    key_modes_reply(da2(41, 379), record);
    EXPECT_TRUE(sent.empty());
}

// --ask: each choice asks for its own and takes nothing else, whatever the
// terminal has (here, all of it).
TEST(KeyModes, EachChoiceAsksForItsOwnOnly)
{
    struct row {
        const char* choice;
        uint8_t asks;
        // Keypad transmit mode, with its settings query, is sent for "all" alone; the single
        // choices send just their own query and the closing DA1.
        std::vector<std::string> first;
        std::vector<reply_report> answers;
        std::vector<std::string> then_sent;
    };
    // Offers both protocols and an xterm identity. The second DA1 would close a second round if
    // there is one, and is ignored where the first has already ended it.
    const std::vector<reply_report> everything{kitty_flags, decrpm(9001, 2), da1, da2(41, 379), da1};
    // clang-format off
    const row rows[] = {
        {"none",  0,         {},  everything, {}},
        {"kitty", ask_kitty, {"?\x1b\x37\x1b[?u\x1b\x38\x1b[c"}, everything, {"\x1b[>29u"}},
        {"win32", ask_win32, {"?\x1b[?9001$p\x1b[c"}, everything, {"\x1b[?9001h"}},
        {"xterm", ask_xterm, {identity_query}, {da2(41, 379), da1},
         {"?\x1b[?4m", "\x1b[>4;2m", "?\x1b[?4m", "?\x1b[c"}},
        {"all",   ask_all,   {settings_query, smkx, first_query}, everything, {"\x1b[?9001h"}},
    };
    // clang-format on
    for (const row& r : rows) {
        key_modes_forget();
        // The choice has to be in place before the start, which picks its queries by it. That is
        // why the start() helper is not used here.
        key_modes_want(r.asks);
        sent.clear();
        key_modes_start(xterm_entry, record);
        EXPECT_EQ(sent, r.first) << r.choice;
        EXPECT_EQ(key_modes_asked(), r.asks != 0) << r.choice;
        sent.clear();
        for (const reply_report& a : r.answers)
            key_modes_reply(a, record);
        EXPECT_EQ(sent, r.then_sent) << r.choice;
    }
    key_modes_forget();
}

// --probe's report: what was asked and granted, exactly as answered, and
// what follows with its fix, for each kind of terminal.
TEST(KeyModes, TheReportSaysWhatWasAskedGrantedAndWhatFollows)
{
    struct row {
        const char* terminal;
        // What surrounds the terminal, as against what the terminal answered; the report draws on
        // both.
        probe_context context;
        std::vector<reply_report> answers;
        std::vector<std::string> lines; // each a line the report has
    };
    // A terminal with no layers in between. The contexts below are copies that change just the
    // fields their row is about, and a null pointer stands for something not known or not set.
    const probe_context plain{true, true, "xterm-256color", nullptr, nullptr, nullptr, nullptr, false};
    probe_context tmux = plain;
    tmux.term = "tmux-256color";
    tmux.version = "tmux 3.3a";
    tmux.tmux = "/tmp/tmux-0/default,1,0";
    probe_context xterm = plain;
    xterm.version = "XTerm(379)";
    probe_context over_ssh = plain;
    over_ssh.ssh_tty = "/dev/pts/3";
    probe_context over_mosh = plain;
    // mosh is itself started over ssh, so both can be seen at once. The report lists both layers,
    // but its fix is the one for mosh.
    over_mosh.mosh = true;
    over_mosh.ssh_tty = "/dev/pts/3";
    probe_context pipe = plain;
    pipe.terminal = false;
    const std::string reports_all = "fix: a terminal that reports every key: kitty, foot, WezTerm, ghostty, "
                                    "xterm.js with its kitty option";
    // clang-format off
    const row rows[] = {
        {"kitty", plain, {kitty_flags, decrpm(9001, 0), da1},
         {"asked: keypad transmit mode (smkx), kitty flags (CSI ? u), win32-input-mode (DECRQM 9001)",
          "granted: the kitty keyboard protocol (flags 29), keypad transmit mode",
          "so: every key comes as a report of its own; xterm.js sends the keypad with Num Lock off as the gray keys"}},
        {"xterm.js with win32InputMode", plain, {kitty_flags, decrpm(9001, 2), da1},
         {"granted: win32-input-mode, the kitty keyboard protocol there too, not taken, keypad transmit mode"}},
        {"xterm", xterm, {da1, xtversion_xterm, da2(41, 379), da1, modify_keys(0), modify_keys(2), da1},
         {"terminal: TERM xterm-256color; XTVERSION XTerm(379); DA2 41;379 (xterm)",
          "layers: none seen",
          "granted: modifyOtherKeys set to level 2, in force at level 2, keypad transmit mode",
          reports_all}},
        {"tmux", tmux, {da1, xtversion_xterm, da2(84, 0), da1, da1},
         {"terminal: TERM tmux-256color; XTVERSION tmux 3.3a; DA2 84;0 (tmux)", "layers: tmux ($TMUX)",
          "granted: modifyOtherKeys set to level 2, no answer says it is in force, keypad transmit mode",
          "fix: in tmux, set -s extended-keys on and set -as terminal-features 'xterm*:extkeys'; for Alt, the "
          "outer terminal's metaSendsEscape (xterm: XTerm*metaSendsEscape: true)"}},
        {"st over ssh", over_ssh, {da1, da2(1, 0), da1},
         {"layers: ssh ($SSH_TTY)", "granted: keypad transmit mode", reports_all}},
        {"st over mosh", over_mosh, {da1, da2(1, 0), da1},
         {"layers: mosh (mosh-server above keyhex), ssh ($SSH_TTY)",
          "fix: ssh in place of mosh, from a terminal that reports every key"}},
        {"a pipe", pipe, {},
         {"asked: nothing: standard input is not a terminal", "granted: nothing"}},
    };
    // clang-format on
    for (const row& r : rows) {
        start();
        for (const reply_report& a : r.answers)
            key_modes_reply(a, record);
        // start() has already asked, so the state is dropped again to match an input where nothing
        // could be asked; the report then says that nothing was asked or granted.
        if (!r.context.terminal)
            key_modes_forget();
        char out[2048];
        // The returned length sets the string's end, so the test does not depend on a terminating
        // zero.
        const std::string report(out, key_modes_report(r.context, key_modes_found(), out, sizeof out));
        // Adding the line feed makes the text match up to the end of its line, so a longer line
        // that merely begins with it fails. The order of the lines is not checked.
        for (const std::string& line : r.lines)
            EXPECT_NE(report.find(line + "\n"), std::string::npos) << r.terminal << ": " << line << "\n" << report;
    }
    key_modes_forget();
}

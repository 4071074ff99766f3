// The negotiation of key modes: which queries go out when, what each answer
// means, which terminal an answer names, and the modes taken with the bytes
// that give them back as found.
#include "key_modes.h"

#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>

#include "text_out.h"

namespace {

// Where the negotiation is. The answers come in the order of their queries,
// and every terminal answers DA1 last: each step ends at its DA1.
enum class asking : uint8_t {
    nothing,  // no negotiation, or it is over
    kitty,    // the modes' settings, the kitty flags query, win32-input-mode's setting and DA1 sent
    identity, // neither protocol: XTVERSION, DA2 and DA1 sent
    levels,   // modifyOtherKeys or metaSendsEscape set after asking, and DA1 sent
};

// What was asked and answered is kept once, in facts, which --probe reports.
struct negotiation {
    bool modify_other_keys;       // the terminal is one with xterm's modifyOtherKeys
    bool meta_wanted;             // the terminal sends Alt as a character of its own
    unsigned modify_keys_answers; // XTQMODKEYS answers: the level found, then the level in force
    size_t keypad_mode;           // which mode is keypad transmit (smkx), if taken
    size_t modify_keys_mode;      // which is modifyOtherKeys
    size_t meta_mode;             // which is metaSendsEscape
    bool cursor_keys_found_set;
    bool keypad_found_set;
    bool keypad_signs_coded; // the terminal named one whose keypad signs have SS3 forms
    key_modes_facts facts;
};
constexpr negotiation fresh{.modify_other_keys = false,
                            .meta_wanted = false,
                            .modify_keys_answers = 0,
                            .keypad_mode = max_key_modes,
                            .modify_keys_mode = max_key_modes,
                            .meta_mode = max_key_modes,
                            .cursor_keys_found_set = false,
                            .keypad_found_set = false,
                            .keypad_signs_coded = false,
                            .facts = {.asked = false,
                                      .kitty_asked = false,
                                      .win32_asked = false,
                                      .identity_asked = false,
                                      .kitty_answered = false,
                                      .win32_setting = 0,
                                      .da2_answered = false,
                                      .da2_type = 0,
                                      .da2_version = 0,
                                      .terminal = nullptr,
                                      .modify_keys_found = -1,
                                      .modify_keys_in_force = -1,
                                      .keypad_set = false,
                                      .win32_set = false,
                                      .kitty_pushed = false,
                                      .modify_other_keys_set = false,
                                      .meta_set = false}};
negotiation n = fresh;
uint8_t wanted = ask_all;
// Read by signal handlers: where the negotiation is, and the modes taken,
// each written whole before the count takes it in.
volatile sig_atomic_t state = static_cast<sig_atomic_t>(asking::nothing);
volatile sig_atomic_t keypad_with_num_lock_off = 0;
key_mode modes[max_key_modes];
volatile sig_atomic_t mode_count = 0;

// What keypad transmit mode changes, asked before it is set (DECRQM):
// cursor key mode (DECCKM, ?1) and keypad application mode (DECNKM, ?66).
// The answers are DECRPM, CSI ? mode ; setting $ y.
constexpr char settings_query[] = "\x1b[?1$p\x1b[?66$p";
constexpr uint32_t mode_cursor_keys = 1;
constexpr uint32_t mode_keypad = 66;
constexpr char cursor_keys_set[] = "\x1b[?1h"; // DECCKM
constexpr char keypad_set[] = "\x1b=";         // DECKPAM
// The flags query, win32-input-mode's setting, then DA1, each as far as it
// is wanted. st and its kin take CSI ? u for restore-cursor (SCORC): between
// DECSC and DECRC it restores the position just saved, so the cursor stays
// where it is in every terminal.
constexpr char kitty_query[] = "\x1b\x37\x1b[?u\x1b\x38"; // DECSC, CSI ? u, DECRC
constexpr char win32_query[] = "\x1b[?9001$p";            // DECRQM
// kitty keyboard protocol, pushed on its stack of flags: disambiguate (1),
// alternate keys (4), all keys as escape codes (8), associated text (16);
// no event types (2), so no releases.
constexpr char kitty_push[] = "\x1b[>29u";
constexpr char kitty_pop[] = "\x1b[<u";
// win32-input-mode (Windows Terminal, ConPTY, xterm.js with its option):
// every key as the console's key event record, the PC's scan code in it.
// Taken where DECRPM says the terminal has it, before the kitty protocol,
// whose reports carry no scan code; given back as found.
constexpr uint32_t mode_win32_input = 9001;
constexpr char win32_input_set[] = "\x1b[?9001h";
constexpr char win32_input_reset[] = "\x1b[?9001l";
constexpr char identity_query[] = "\x1b[>0q\x1b[>c\x1b[c"; // XTVERSION, DA2, then DA1
// xterm's modifyOtherKeys level 2, its level asked first (XTQMODKEYS, whose
// answer is CSI > 4 ; level m) and given back as found, or reset where no
// answer says; and asked again once set, for the level in force. tmux and
// screen take the setting and answer neither query: only a terminal that
// says level 2 is in force sends Ctrl+H as a report.
constexpr char modify_other_keys_query[] = "\x1b[?4m";
constexpr char modify_other_keys_set[] = "\x1b[>4;2m";
constexpr char modify_other_keys_reset[] = "\x1b[>4m";
constexpr uint32_t modify_other_keys_resource = 4;
// mlterm sends Alt+a as U+00E1, a character of its own, until told to send
// ESC before the key as xterm's metaSendsEscape (DECSET 1036) does; asked
// first (DECRQM) and given back as found.
constexpr uint32_t mode_meta_sends_escape = 1036;
constexpr char meta_query[] = "\x1b[?1036$p";
constexpr char meta_set[] = "\x1b[?1036h";
constexpr char meta_reset[] = "\x1b[?1036l";
constexpr char primary_attributes_query[] = "\x1b[c";

// Each terminal by the answer that names it, and what follows from it.
// XTVERSION's value is 1 for a name of xterm's or tmux's (term_replies).
constexpr uint32_t any_setting = 0xffffffff;
constexpr uint32_t tmux_da2_type = 84; // 'T': CSI > 84 ; 0 ; 0 c
struct terminal_row {
    const char* terminal;
    reply_kind kind;
    uint32_t value;
    uint32_t setting;
    bool modify_other_keys;        // gets xterm's modifyOtherKeys level 2
    bool keypad_with_num_lock_off; // sends the keypad's SS3 forms with Num Lock off
    bool meta_sends_escape;        // gets metaSendsEscape
    bool keypad_signs_coded;       // sends the keypad's signs and Enter as SS3 forms in keypad mode
};
// clang-format off
constexpr terminal_row terminals[] = {
    // terminal              reply                             value          setting      mOK    keypad off  meta   signs
    {"xterm, tmux by name",  reply_kind::version,              1,             any_setting, true,  false,      false, false},
    {"xterm",                reply_kind::secondary_attributes, 41,            any_setting, true,  false,      false, true},
    {"tmux",                 reply_kind::secondary_attributes, tmux_da2_type, any_setting, true,  false,      false, false},
    {"mlterm",               reply_kind::secondary_attributes, 24,            any_setting, false, true,       true,  false},
    {"zutty",                reply_kind::secondary_attributes, 64,            0,           false, true,       false, false},
};
// clang-format on

const terminal_row* terminal_named_by(const reply_report& r)
{
    for (const terminal_row& t : terminals)
        if (r.kind == t.kind && r.value == t.value && (t.setting == any_setting || r.setting == t.setting))
            return &t;
    return nullptr;
}

bool append(char* to, uint8_t* length, size_t room, const char* bytes, size_t count)
{
    if (*length + count > room)
        return false;
    std::memcpy(to + *length, bytes, count);
    *length = static_cast<uint8_t>(*length + count);
    return true;
}

// Sets a mode now, and remembers how to set it again and to give it back.
// Its index, or max_key_modes when there is no room.
size_t take_mode(const char* set, size_t set_n, const char* reset, size_t reset_n, key_modes_send_fn send)
{
    const auto at = static_cast<size_t>(mode_count);
    if (at == max_key_modes || set_n > sizeof modes[at].set || reset_n > sizeof modes[at].reset)
        return max_key_modes;
    key_mode& m = modes[at];
    m = key_mode{};
    append(m.set, &m.set_length, sizeof m.set, set, set_n);
    append(m.reset, &m.reset_length, sizeof m.reset, reset, reset_n);
    mode_count = static_cast<sig_atomic_t>(at + 1);
    send(set, set_n, false);
    return at;
}

// A mode's reset extended (a setting found on, given back after it) or
// replaced.
void change_reset(size_t at, const char* bytes, size_t count, bool replace)
{
    if (at >= static_cast<size_t>(mode_count))
        return;
    key_mode changed = modes[at];
    if (replace)
        changed.reset_length = 0;
    if (append(changed.reset, &changed.reset_length, sizeof changed.reset, bytes, count))
        modes[at] = changed;
}

void ask(const char* query, size_t length, key_modes_send_fn send) { send(query, length, true); }

void to(asking step) { state = static_cast<sig_atomic_t>(step); }

// A setting found on before keypad transmit mode or metaSendsEscape was
// set: given back after its reset, whatever the negotiation is at.
void found_set(uint32_t mode)
{
    if (mode == mode_cursor_keys && !n.cursor_keys_found_set) {
        n.cursor_keys_found_set = true;
        change_reset(n.keypad_mode, cursor_keys_set, sizeof cursor_keys_set - 1, false);
    } else if (mode == mode_keypad && !n.keypad_found_set) {
        n.keypad_found_set = true;
        change_reset(n.keypad_mode, keypad_set, sizeof keypad_set - 1, false);
    } else if (mode == mode_meta_sends_escape) {
        change_reset(n.meta_mode, "", 0, true); // already on: nothing to give back
    }
}

// DA1 after the first queries: win32-input-mode where the terminal has it,
// else the kitty protocol where it answered the flags query, else asked who
// it is.
void first_answers_in(key_modes_send_fn send)
{
    if (n.facts.win32_setting != 0 && (wanted & ask_win32) != 0) {
        if (n.facts.win32_setting == 2)
            take_mode(win32_input_set, sizeof win32_input_set - 1, win32_input_reset, sizeof win32_input_reset - 1,
                      send);
        n.facts.win32_set = true;
        to(asking::nothing);
    } else if (n.facts.kitty_answered && (wanted & ask_kitty) != 0) {
        take_mode(kitty_push, sizeof kitty_push - 1, kitty_pop, sizeof kitty_pop - 1, send);
        n.facts.kitty_pushed = true;
        to(asking::nothing);
    } else if ((wanted & ask_xterm) != 0) {
        to(asking::identity);
        n.facts.identity_asked = true;
        ask(identity_query, sizeof identity_query - 1, send);
    } else {
        to(asking::nothing);
    }
}

// DA1 after who it is: what its name calls for, asked first and set.
void identity_in(key_modes_send_fn send)
{
    if (!n.modify_other_keys && !n.meta_wanted) {
        to(asking::nothing);
        return;
    }
    to(asking::levels);
    if (n.modify_other_keys) {
        ask(modify_other_keys_query, sizeof modify_other_keys_query - 1, send);
        n.modify_keys_mode = take_mode(modify_other_keys_set, sizeof modify_other_keys_set - 1, modify_other_keys_reset,
                                       sizeof modify_other_keys_reset - 1, send);
        n.facts.modify_other_keys_set = true;
        ask(modify_other_keys_query, sizeof modify_other_keys_query - 1, send);
    }
    if (n.meta_wanted) {
        ask(meta_query, sizeof meta_query - 1, send);
        n.meta_mode = take_mode(meta_set, sizeof meta_set - 1, meta_reset, sizeof meta_reset - 1, send);
        n.facts.meta_set = true;
    }
    ask(primary_attributes_query, sizeof primary_attributes_query - 1, send);
}

// XTQMODKEYS: first the level found, given back in place of the reset
// (none but 0 says), then the level in force.
void modify_keys_level(uint32_t level)
{
    if (++n.modify_keys_answers == 2) {
        n.facts.modify_keys_in_force = static_cast<int>(level);
        return;
    }
    n.facts.modify_keys_found = static_cast<int>(level);
    if (level == 0)
        return;
    char given_back[16] = "\x1b[>4;";
    size_t length = 5;
    if (level >= 10)
        given_back[length++] = static_cast<char>('0' + level / 10 % 10);
    given_back[length++] = static_cast<char>('0' + level % 10);
    given_back[length++] = 'm';
    change_reset(n.modify_keys_mode, given_back, length, true);
}

} // namespace

bool key_modes_may_ask(const output_kind& out) { return out.regular_file || out.same_terminal; }

void key_modes_want(uint8_t asks) { wanted = asks; }

void key_modes_start(const entry_modes& entry, key_modes_send_fn send)
{
    // Keypad transmit mode, as curses programs set it, once what it changes
    // has been asked where the terminal takes queries.
    if (entry.smkx_length > 0 && (wanted & ask_keypad) != 0) {
        if (entry.takes_queries)
            ask(settings_query, sizeof settings_query - 1, send);
        n.keypad_mode = take_mode(entry.smkx, entry.smkx_length, entry.rmkx, entry.rmkx_length, send);
        n.facts.keypad_set = true;
    }
    if (!entry.takes_queries || (wanted & (ask_kitty | ask_win32 | ask_xterm)) == 0)
        return;
    n.facts.asked = true;
    n.facts.kitty_asked = (wanted & ask_kitty) != 0;
    n.facts.win32_asked = (wanted & ask_win32) != 0;
    if ((wanted & (ask_kitty | ask_win32)) == 0) { // modifyOtherKeys alone: who it is, at once
        n.facts.identity_asked = true;
        to(asking::identity);
        ask(identity_query, sizeof identity_query - 1, send);
        return;
    }
    char query[sizeof kitty_query + sizeof win32_query + sizeof primary_attributes_query] = {};
    size_t length = 0;
    for (const auto& [bit, part, part_length] :
         {std::tuple{ask_kitty, kitty_query, sizeof kitty_query - 1},
          std::tuple{ask_win32, win32_query, sizeof win32_query - 1},
          std::tuple{ask_all, primary_attributes_query, sizeof primary_attributes_query - 1}}) {
        if ((wanted & bit) != 0) {
            std::memcpy(query + length, part, part_length);
            length += part_length;
        }
    }
    to(asking::kitty);
    ask(query, length, send);
}

void key_modes_reply(const reply_report& reply, key_modes_send_fn send)
{
    const auto step = static_cast<asking>(state);
    if (reply.kind == reply_kind::mode_report && reply.value == mode_win32_input) {
        if (step == asking::kitty && (reply.setting == 1 || reply.setting == 2))
            n.facts.win32_setting = reply.setting;
        return;
    }
    if (reply.kind == reply_kind::mode_report) {
        if (reply.setting == 1 || reply.setting == 3)
            found_set(reply.value);
        return;
    }
    switch (step) {
    case asking::nothing:
        return;
    case asking::kitty:
        if (reply.kind == reply_kind::kitty_flags)
            n.facts.kitty_answered = true;
        else if (reply.kind == reply_kind::primary_attributes)
            first_answers_in(send);
        return;
    case asking::identity:
        if (reply.kind == reply_kind::secondary_attributes) {
            n.facts.da2_answered = true;
            n.facts.da2_type = reply.value;
            n.facts.da2_version = reply.setting;
        }
        if (const terminal_row* t = terminal_named_by(reply)) {
            if (n.facts.terminal == nullptr || t->kind == reply_kind::secondary_attributes)
                n.facts.terminal = t->terminal;
            n.modify_other_keys = n.modify_other_keys || t->modify_other_keys;
            n.meta_wanted = n.meta_wanted || t->meta_sends_escape;
            n.keypad_signs_coded = n.keypad_signs_coded || t->keypad_signs_coded;
            if (t->keypad_with_num_lock_off)
                keypad_with_num_lock_off = 1;
        } else if (reply.kind == reply_kind::primary_attributes) {
            identity_in(send);
        }
        return;
    case asking::levels:
        if (reply.kind == reply_kind::modify_keys && reply.value == modify_other_keys_resource)
            modify_keys_level(reply.setting);
        else if (reply.kind == reply_kind::primary_attributes)
            to(asking::nothing);
        return;
    }
}

void key_modes_send_sets(key_modes_send_fn send)
{
    for (size_t i = 0; i < static_cast<size_t>(mode_count); ++i)
        send(modes[i].set, modes[i].set_length, false);
}

void key_modes_send_resets(key_modes_send_fn send)
{
    for (size_t i = static_cast<size_t>(mode_count); i > 0; --i)
        send(modes[i - 1].reset, modes[i - 1].reset_length, false);
}

key_modes_facts key_modes_found() { return n.facts; }

bool key_modes_awaiting() { return static_cast<asking>(state) != asking::nothing; }
bool key_modes_asked() { return n.facts.asked; }
bool key_modes_report_ctrl_h() { return n.facts.modify_keys_in_force >= 2; }
bool key_modes_keypad_with_num_lock_off() { return keypad_with_num_lock_off != 0; }

void key_modes_encoding(key_encoding& e)
{
    const key_modes_facts& f = n.facts;
    e.every_key_reported = e.every_key_reported || f.win32_set || f.kitty_pushed;
    if (f.modify_keys_in_force > e.modify_level)
        e.modify_level = static_cast<uint8_t>(f.modify_keys_in_force > 2 ? 2 : f.modify_keys_in_force);
    e.keypad_transmit = e.keypad_transmit || f.keypad_set;
    e.keypad_signs_coded = e.keypad_signs_coded || n.keypad_signs_coded;
    e.meta_sets_eighth_bit = e.meta_sets_eighth_bit || (f.da2_answered && f.da2_type == tmux_da2_type);
}

void key_modes_forget()
{
    n = fresh;
    wanted = ask_all;
    state = static_cast<sig_atomic_t>(asking::nothing);
    keypad_with_num_lock_off = 0;
    mode_count = 0;
}

namespace {

// What follows for the PC keys from what the terminal granted, and the fix.
struct outcome {
    const char* so;
    const char* fix;
};
// clang-format off
constexpr outcome win32_keys{
    "every key comes as the console's key event record, with the PC's scan code: all the PC keys tell apart",
    nullptr};
constexpr outcome kitty_keys{
    "every key comes as a report of its own; xterm.js sends the keypad with Num Lock off as the gray keys",
    nullptr};
constexpr outcome modify_keys{
    "Ctrl and Alt combinations come as reports; the keypad with Num Lock off comes as the gray keys; Shift with "
    "Page Up, Page Down and Insert is the terminal's own",
    "a terminal that reports every key: kitty, foot, WezTerm, ghostty, xterm.js with its kitty option"};
constexpr outcome tmux_keys{
    "tmux takes modifyOtherKeys and answers no query of it: unless its extended-keys is on, modified keys come "
    "as the plain ones (Ctrl+Tab is Tab, Ctrl+Enter is Enter, Ctrl+Backspace is Ctrl+H), and Alt as the outer "
    "terminal sends it (xterm: as an accented letter)",
    "in tmux, set -s extended-keys on and set -as terminal-features 'xterm*:extkeys'; for Alt, the outer "
    "terminal's metaSendsEscape (xterm: XTerm*metaSendsEscape: true)"};
constexpr outcome mosh_keys{
    "mosh's own terminal takes the keys and sends on only the legacy ones, whatever the terminal outside: "
    "Ctrl+Tab is Tab, Ctrl+Enter is Enter, Ctrl+Space is NUL (Ctrl+2), the keypad with Num Lock off is the gray "
    "keys",
    "ssh in place of mosh, from a terminal that reports every key"};
constexpr outcome legacy_keys{
    "only the legacy keys: Ctrl+Tab is Tab, Ctrl+Enter is Enter, Ctrl+Space is NUL (Ctrl+2), Ctrl+Backspace "
    "is BS or DEL, Alt+Esc is Esc twice, the keypad with Num Lock off is the gray keys",
    "a terminal that reports every key: kitty, foot, WezTerm, ghostty, xterm.js with its kitty option"};
constexpr outcome captured_keys{
    "the bytes are read as TERM's terminal family sends them; what the terminal would have been asked for is "
    "not there",
    nullptr};
// clang-format on

// One item of a report's list, after a comma where one came before.
void put_item(text_out& t, bool& any, const char* what)
{
    if (any)
        put(t, ", ");
    put(t, what);
    any = true;
}

} // namespace

size_t key_modes_report(const probe_context& c, const key_modes_facts& f, char* out, size_t room)
{
    if (room == 0)
        return 0;
    text_out r{out, room, 0};
    const bool tmux = c.tmux != nullptr || (f.da2_answered && f.da2_type == tmux_da2_type);
    put(r, "terminal: TERM ");
    put(r, c.term != nullptr && *c.term != '\0' ? c.term : "(unset)");
    if (c.version != nullptr) {
        put(r, "; XTVERSION ");
        put(r, c.version);
    }
    if (f.da2_answered) {
        put(r, "; DA2 ");
        put_decimal(r, f.da2_type);
        put(r, ";");
        put_decimal(r, f.da2_version);
    }
    if (f.terminal != nullptr) {
        put(r, " (");
        put(r, f.terminal);
        put(r, ")");
    }
    put(r, "\nlayers: ");
    bool any = false;
    if (tmux)
        put_item(r, any, c.tmux != nullptr ? "tmux ($TMUX)" : "tmux (its DA2)");
    if (c.sty != nullptr)
        put_item(r, any, "screen ($STY)");
    if (c.mosh)
        put_item(r, any, "mosh (mosh-server above keyhex)");
    if (c.ssh_tty != nullptr)
        put_item(r, any, "ssh ($SSH_TTY)");
    if (!any)
        put(r, "none seen");
    put(r, "\nasked: ");
    if (!c.terminal) {
        put(r, "nothing: standard input is not a terminal");
    } else if (!c.may_ask) {
        put(r, "nothing: standard output is neither the terminal nor a file");
    } else if (!f.asked && !f.keypad_set) {
        put(r, "nothing");
    } else {
        any = false;
        for (const auto& [asked, what] :
             {std::pair{f.keypad_set, "keypad transmit mode (smkx)"}, std::pair{f.kitty_asked, "kitty flags (CSI ? u)"},
              std::pair{f.win32_asked, "win32-input-mode (DECRQM 9001)"},
              std::pair{f.identity_asked, "XTVERSION and DA2"},
              std::pair{f.modify_other_keys_set, "modifyOtherKeys (XTQMODKEYS)"},
              std::pair{f.meta_set, "metaSendsEscape (DECRQM 1036)"}})
            if (asked)
                put_item(r, any, what);
    }
    put(r, "\ngranted: ");
    any = false;
    if (f.win32_set)
        put_item(r, any, f.win32_setting == 1 ? "win32-input-mode, found on" : "win32-input-mode");
    if (f.kitty_pushed)
        put_item(r, any, "the kitty keyboard protocol (flags 29)");
    else if (f.kitty_answered && f.win32_set)
        put_item(r, any, "the kitty keyboard protocol there too, not taken");
    if (f.modify_other_keys_set) {
        put_item(r, any, "modifyOtherKeys set to level 2, ");
        if (f.modify_keys_in_force >= 0) {
            put(r, "in force at level ");
            put_decimal(r, static_cast<uint32_t>(f.modify_keys_in_force));
        } else {
            put(r, "no answer says it is in force");
        }
    }
    if (f.meta_set)
        put_item(r, any, "metaSendsEscape");
    if (f.keypad_set)
        put_item(r, any, "keypad transmit mode");
    if (!any)
        put(r, "nothing");
    const outcome& o = !c.terminal || !c.may_ask            ? captured_keys
                       : f.win32_set                        ? win32_keys
                       : f.kitty_pushed                     ? kitty_keys
                       : c.mosh                             ? mosh_keys
                       : tmux && f.modify_keys_in_force < 2 ? tmux_keys
                       : f.modify_keys_in_force >= 2        ? modify_keys
                                                            : legacy_keys;
    put(r, "\nso: ");
    put(r, o.so);
    if (o.fix != nullptr) {
        put(r, "\nfix: ");
        put(r, o.fix);
    }
    put(r, "\n");
    r.out[r.at] = '\0';
    return r.at;
}

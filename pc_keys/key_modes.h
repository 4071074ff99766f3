// The key modes asked of a terminal: the queries, what each reply and each
// terminal's answer to who it is mean, and the modes set, each kept with the
// bytes that give back what was found. No I/O: the bytes go out through a
// function the caller passes in.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "key_alike.h"
#include "term_replies.h"

// Writes bytes[0, n) to the terminal; query: they ask for an answer.
using key_modes_send_fn = void (*)(const char* bytes, size_t n, bool query);

// Where keyhex asks at all: standard input a terminal, and standard output
// that terminal or a regular file. On a pipe a pager may share the terminal
// and take the replies for its own keys.
struct output_kind {
    bool regular_file;
    bool same_terminal; // a terminal, the one standard input is
};
bool key_modes_may_ask(const output_kind& out);

// What the terminal's entry gives: keypad transmit mode's strings (smkx and
// rmkx, or empty), and whether the terminal takes queries at all.
struct entry_modes {
    const char* smkx;
    size_t smkx_length;
    const char* rmkx;
    size_t rmkx_length;
    bool takes_queries;
};

// A mode taken: the bytes that set it, and those that give back what was
// found (given back newest first).
struct key_mode {
    char set[32];
    char reset[48];
    uint8_t set_length;
    uint8_t reset_length;
};
constexpr size_t max_key_modes = 4;

// What keyhex asks for: keypad transmit mode, the kitty protocol,
// win32-input-mode, xterm's modifyOtherKeys (with metaSendsEscape for a
// terminal whose Alt types a character of its own); all of them unless told
// otherwise, none for the terminal as a shell sees it.
constexpr uint8_t ask_keypad = 1;
constexpr uint8_t ask_kitty = 2;
constexpr uint8_t ask_win32 = 4;
constexpr uint8_t ask_xterm = 8;
constexpr uint8_t ask_all = ask_keypad | ask_kitty | ask_win32 | ask_xterm;
void key_modes_want(uint8_t asks);

// Sets keypad transmit mode (its settings asked first) and sends the first
// queries, where the terminal takes them and as far as they are wanted. To
// be called with signals held.
void key_modes_start(const entry_modes& entry, key_modes_send_fn send);

// A reply to a query, taken out of the input: what follows from it is set
// and sent. To be called with signals held: a signal handler reads the
// modes taken, each written whole before it is counted.
void key_modes_reply(const reply_report& reply, key_modes_send_fn send);

// The modes taken, set again (after a stop) and given back (newest first).
// Safe in a signal handler.
void key_modes_send_sets(key_modes_send_fn send);
void key_modes_send_resets(key_modes_send_fn send);

// Whether answers are still to come (the negotiation is not over).
bool key_modes_awaiting();
// Whether the terminal was asked at all.
bool key_modes_asked();
// Whether the terminal said xterm's modifyOtherKeys level 2 is in force:
// Ctrl+H then comes as a report.
bool key_modes_report_ctrl_h();
// Whether the terminal named itself as one that sends the keypad's SS3 forms
// with Num Lock off (by its DA2), though TERM names xterm.
bool key_modes_keypad_with_num_lock_off();

// What the modes in force say of how keys come, set in e: a key protocol
// that reports every key, modifyOtherKeys' level where an answer says it,
// keypad transmit mode, and tmux (by its DA2), whose outer terminal may
// send Alt as the eighth bit.
void key_modes_encoding(key_encoding& e);

// What the negotiation asked, what came back and what it took, for the
// report of --probe.
struct key_modes_facts {
    bool asked;             // any query at all
    bool kitty_asked;       // the flags query
    bool win32_asked;       // DECRQM 9001
    bool identity_asked;    // XTVERSION and DA2
    bool kitty_answered;    // the flags came back
    uint32_t win32_setting; // DECRPM's answer: 0 none or not there, 1 set, 2 reset
    bool da2_answered;      // DA2: its type and version
    uint32_t da2_type;
    uint32_t da2_version;
    const char* terminal;     // the row of terminals that an answer named, or null
    int modify_keys_found;    // XTQMODKEYS before setting level 2, or -1 for no answer
    int modify_keys_in_force; // and after, or -1
    bool keypad_set;          // keypad transmit mode (smkx)
    bool win32_set;           // win32-input-mode taken (or found on)
    bool kitty_pushed;
    bool modify_other_keys_set;
    bool meta_set; // metaSendsEscape
};
key_modes_facts key_modes_found();

// What a person running keyhex is told by --probe: the terminal as it named
// itself, the layers between, what was asked and granted, and what follows
// for the PC keys, with the fix where there is one.
struct probe_context {
    bool terminal;       // standard input is a terminal
    bool may_ask;        // and its output lets keyhex ask (key_modes_may_ask)
    const char* term;    // TERM, or null
    const char* version; // XTVERSION's text, or null
    const char* tmux;    // $TMUX, or null
    const char* sty;     // $STY (screen), or null
    const char* ssh_tty; // $SSH_TTY, or null
    bool mosh;           // a mosh-server among keyhex's parents
};
size_t key_modes_report(const probe_context& context, const key_modes_facts& facts, char* out, size_t room);

// Everything forgotten, as before the first start (for tests).
void key_modes_forget();

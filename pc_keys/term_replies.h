// Terminal replies to keyhex's queries, read from the same stream as the
// keys: where one starts, where it ends however long it is, and what it says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "term_keys.h"

// The replies (ECMA-48 private parameters; xterm's control sequences
// document them), with what keyhex takes from each:
//   CSI ? flags u                 kitty keyboard protocol flags
//   CSI ? Ps ; ... c              DA1, primary device attributes
//   CSI > Pp ; Pv ; Pc c          DA2, secondary device attributes: Pp
//   CSI ? Pd ; Ps $ y             DECRPM, a DEC private mode's setting
//   CSI > Pp ; Pv m               XTQMODKEYS, a key modifier resource's value
//   DCS > | text ST               XTVERSION, the terminal's name and version
enum class reply_kind : uint8_t {
    kitty_flags,          // value: the flags
    primary_attributes,   // which every terminal answers, after every reply before it
    secondary_attributes, // value: the terminal type
    mode_report,          // value: the mode; setting: 1 set, 2 reset, 0 unknown...
    modify_keys,          // value: the resource (4: modifyOtherKeys); setting: its level
    version,              // value: 1 for a terminal with xterm's modifyOtherKeys (xterm, tmux)
    other,                // any other reply of these shapes: no key either
};

struct reply_report {
    reply_kind kind;
    uint32_t value;
    uint32_t setting;
    bool operator==(const reply_report&) const = default;
};

// The bytes of a reply kept to read its values from; the rest is skipped.
constexpr size_t reply_kept_bytes = 64;

// A reply under way: its shape, and its first bytes.
struct reply_scan {
    uint8_t shape;        // the byte after CSI ('?', '>', '='), or 'P' for DCS
    uint8_t intermediate; // a CSI reply's last intermediate byte, or 0
    uint8_t final;        // a CSI reply's final byte, once it came
    uint8_t kept_length;
    uint8_t kept[reply_kept_bytes];
};

// Whether bytes[0, n), n > 0, start a reply: CSI ? / CSI > / CSI =,
// or DCS > |. key: they do, and the introducer's *length bytes begin r;
// need_more: a prefix of one, and more_may_follow; not_sequence: no reply.
decode_status reply_start(reply_scan& r, const uint8_t* bytes, size_t n, bool more_may_follow, size_t* length);

enum class reply_step : uint8_t {
    going, // every byte belongs to it, and it goes on
    ended, // it ended with the last byte taken
    cut,   // the byte after those taken cannot go on with it: what came of it is no key
};

struct reply_progress {
    reply_step step;
    size_t length; // bytes taken
};

// Takes the bytes of bytes[0, n) that go on with a reply begun in r.
// later_read: they came in a read after the one the reply began in. A CSI
// reply goes on with parameter and intermediate bytes and ends with a final
// byte; a DCS reply ends with ST (ESC \, or C1 ST), or BEL, CAN or SUB. What
// cannot go on with it cuts it: a control byte, or ESC where no ST follows
// (the ESC is left, to start what follows). A final byte in a later read
// that answers none of keyhex's queries is a key typed, and cuts the reply.
// A DCS reply's last byte, an ESC, is not taken until what follows it
// comes.
reply_progress reply_continue(reply_scan& r, const uint8_t* bytes, size_t n, bool later_read);

// What a reply that ended says.
reply_report reply_of(const reply_scan& r);

// Looks through a terminal's bytes as they come, keys and replies alike, for
// the end of a DA1 reply, which comes after the replies to everything asked
// before it: what a reply under way, or the start of one cut by the end of
// the bytes, carries over to the next bytes.
struct da1_watch {
    bool in_reply;
    reply_scan reply;
    uint8_t tail_length;
    uint8_t tail[4];
};

// True when a DA1 reply ended within bytes[0, n).
bool watch_for_da1(da1_watch& w, const uint8_t* bytes, size_t n);

// What arrived for a key, in words: the bytes as a person reads them (ESC O
// P) and in hex, the protocol that carried them, or a console's key event.
#include "arrival_text.h"

#include <iterator>

#include "../pc_keys/key_alike.h"
#include "../pc_keys/key_names.h"
#include "../pc_keys/text_out.h"

namespace {

// clang-format off
// The ASCII names of the C0 control bytes, 00..1F.
constexpr const char* control_names[] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "TAB", "LF", "VT", "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};
// clang-format on
static_assert(std::size(control_names) == 0x20);

// term_family, in its order.
constexpr const char* family_names[] = {"xterm", "linux", "rxvt", "vt220", "st", "mlterm"};
static_assert(std::size(family_names) == term_family_count, "a name for every term_family");

// reply_kind, in its order: the name of the control sequence answered.
constexpr const char* reply_names[] = {"kitty flags", "DA1", "DA2", "DECRPM", "XTQMODKEYS", "XTVERSION", "reply"};
static_assert(std::size(reply_names) == static_cast<size_t>(reply_kind::other) + 1, "a name for every reply_kind");

// The name's column, wide enough for every name, so that what arrived
// starts in one column on every line.
constexpr size_t name_width = longest_key_name + 1;

void pad_to(text_out& t, size_t column, size_t from)
{
    do
        put_char(t, ' ');
    while (t.at - from < column);
}

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }

// ESC [ 1 ; 5 D, as the control sequences are written: printable ASCII as
// itself, a number whole, SP for a space, a control byte by its name, any
// other byte as <hex>.
void put_readable(text_out& t, const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && !(is_digit(bytes[i]) && is_digit(bytes[i - 1])))
            put_char(t, ' ');
        const uint8_t b = bytes[i];
        if (b < 0x20)
            put(t, control_names[b]);
        else if (b == 0x20)
            put(t, "SP");
        else if (b == 0x7f)
            put(t, "DEL");
        else if (b < 0x7f)
            put_char(t, static_cast<char>(b));
        else {
            put_char(t, '<');
            put_hex(t, b, 2);
            put_char(t, '>');
        }
    }
}

void put_hex_bytes(text_out& t, const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            put_char(t, ' ');
        put_hex(t, bytes[i], 2);
    }
}

// key_protocol, in its order: how a key's bytes came, as the decoder that
// read them knew; a family's sequence is named by its family.
constexpr const char* protocol_names[] = {
    "byte",         "UTF-8",           "ESC prefix (Alt)", nullptr, "terminfo sequence",
    "CSI u report", "modifyOtherKeys", "win32-input-mode", "reply",
};
static_assert(std::size(protocol_names) == key_protocol_count, "a name for every key_protocol");

void put_how(text_out& t, const kbd_arrival& a)
{
    if (const char* name = protocol_names[static_cast<size_t>(a.protocol)]; name != nullptr) {
        put(t, name);
        return;
    }
    put(t, family_names[static_cast<size_t>(a.family)]);
    put(t, " sequence");
}

void put_bytes(text_out& t, const kbd_arrival& a)
{
    bool any_ascii = false;
    for (size_t i = 0; i < a.length; ++i)
        any_ascii = any_ascii || a.bytes[i] < 0x80;
    put(t, ": ");
    if (any_ascii) {
        put_readable(t, a.bytes, a.length);
        put(t, " = ");
    }
    put_hex_bytes(t, a.bytes, a.length);
    if (a.total > a.length) {
        put(t, " ... (");
        put_decimal(t, a.total);
        put(t, " bytes)");
    }
}

// The other keys that send a key's bytes, under the encoding they came in.
alike_keys alike_of(const kbd_arrival& a)
{
    if (a.kind != arrival_kind::key || !a.from_bytes || a.from_keycode || !may_be_alike(a.code, a.protocol, a.encoding))
        return {0, {}};
    return keys_alike(a.code, a.protocol, a.bytes, a.length, a.encoding);
}

// ; also Ctrl+I, Ctrl+Tab
void put_alike(text_out& t, const kbd_arrival& a)
{
    const alike_keys alike = alike_of(a);
    for (size_t i = 0; i < alike.count; ++i) {
        char name[48];
        alike_key_text(alike.keys[i], name, sizeof name);
        put(t, i == 0 ? "; also " : ", ");
        put(t, name);
    }
}

// console key event: scan 48 E0, virtual key 26, state 0120, U+0000, down
void put_event(text_out& t, const char* label, const console_event& e)
{
    put(t, label);
    put(t, ": scan ");
    put_hex(t, e.scan, 2);
    constexpr uint32_t enhanced_key = 0x0100; // ENHANCED_KEY
    if ((e.state & enhanced_key) != 0)
        put(t, " E0");
    put(t, ", virtual key ");
    put_hex(t, e.virtual_key, 2);
    put(t, ", state ");
    put_hex(t, e.state, 4);
    put(t, ", U+");
    put_hex(t, e.character, e.character > 0xffff ? 6 : 4);
    put(t, e.key_down ? ", down" : ", up");
}

// Linux keycode 103: scan 48 E0
void put_keycode(text_out& t, const keycode_event& k)
{
    put(t, "Linux keycode ");
    put_decimal(t, k.keycode);
    if (k.scan != 0) {
        put(t, ": scan ");
        put_hex(t, k.scan, 2);
        if (k.enhanced)
            put(t, " E0");
    }
}

void put_json_string(text_out& t, const char* s)
{
    put_char(t, '"');
    for (; *s != '\0'; ++s) {
        const auto c = static_cast<uint8_t>(*s);
        if (c == '"' || c == '\\') {
            put_char(t, '\\');
            put_char(t, *s);
        } else if (c < 0x20 || c >= 0x7f) {
            put(t, "\\u00");
            put_hex(t, c, 2);
        } else {
            put_char(t, *s);
        }
    }
    put_char(t, '"');
}

void put_field(text_out& t, const char* name)
{
    put(t, ",\"");
    put(t, name);
    put(t, "\":");
}

// How the bytes came, by the protocol that read them: -v's words.
void put_json_how(text_out& t, const kbd_arrival& a)
{
    char how[40];
    text_out h{how, sizeof how, 0};
    if (a.from_keycode)
        put(h, "Linux keycode");
    else if (!a.from_bytes)
        put(h, "console key event");
    else
        put_how(h, a);
    how[h.at] = '\0';
    put_field(t, "protocol");
    put_json_string(t, how);
}

void put_json_event(text_out& t, const kbd_arrival& a)
{
    if (a.from_keycode) {
        put_field(t, "event");
        put(t, "{\"keycode\":");
        put_decimal(t, a.keycode.keycode);
        put(t, ",\"scan\":");
        put_decimal(t, a.keycode.scan);
        put(t, a.keycode.enhanced ? ",\"enhanced\":true}" : ",\"enhanced\":false}");
        return;
    }
    const bool has_event =
        !a.from_bytes || (a.protocol == key_protocol::win32 &&
                          (a.kind == arrival_kind::unseen || a.event.key_down || a.event.character != 0));
    if (!has_event)
        return;
    const console_event& e = a.event;
    constexpr uint32_t enhanced_key = 0x0100; // ENHANCED_KEY
    put_field(t, "event");
    put(t, "{\"scan\":");
    put_decimal(t, e.scan);
    put(t, (e.state & enhanced_key) != 0 ? ",\"enhanced\":true" : ",\"enhanced\":false");
    put(t, ",\"virtual_key\":");
    put_decimal(t, e.virtual_key);
    put(t, ",\"state\":");
    put_decimal(t, e.state);
    put(t, ",\"character\":");
    put_decimal(t, e.character);
    put(t, e.key_down ? ",\"down\":true}" : ",\"down\":false}");
}

void put_json_bytes(text_out& t, const kbd_arrival& a)
{
    if (!a.from_bytes)
        return;
    put_field(t, "bytes");
    put_char(t, '"');
    for (size_t i = 0; i < a.length; ++i)
        put_hex(t, a.bytes[i], 2);
    put_char(t, '"');
    if (a.total > a.length) {
        put_field(t, "total");
        put_decimal(t, a.total);
    }
}

// The lines keyhex shows for a keystroke: an extended key's scan code
// times 256, a gray key's prefix and then its scan code, or the character.
void put_json_lines(text_out& t, byte_code code)
{
    put(t, "[\"0x");
    if (code.ch == 0x00) {
        put_hex(t, code.scan, 2);
        put(t, "00\"]");
    } else if (code.ch == 0xe0 && code.scan != 0) {
        put(t, "00e0\",\"0x00");
        put_hex(t, code.scan, 2);
        put(t, "\"]");
    } else {
        put(t, "00");
        put_hex(t, code.ch, 2);
        put(t, "\"]");
    }
}

} // namespace

const char* control_name(uint8_t b) { return b < 0x20 ? control_names[b] : ""; }

size_t arrival_json(arrival_kind kind, byte_code code, const kbd_arrival* a, uint64_t microseconds, char* out,
                    size_t room)
{
    if (room == 0)
        return 0;
    text_out t{out, room, 0};
    put(t, "{\"us\":");
    put_decimal(t, microseconds);
    switch (kind) {
    case arrival_kind::key: {
        put(t, ",\"kind\":\"key\",\"lines\":");
        put_json_lines(t, code);
        put(t, ",\"char\":");
        put_decimal(t, code.ch);
        put(t, ",\"scan\":");
        put_decimal(t, code.scan);
        char name[40];
        put_field(t, "name");
        if (pc_key_name(code, name, sizeof name) == 0)
            put(t, "null");
        else
            put_json_string(t, name);
        put_field(t, "alike");
        if (a == nullptr) {
            put(t, "null");
        } else {
            const alike_keys alike = alike_of(*a);
            put_char(t, '[');
            for (size_t i = 0; i < alike.count; ++i) {
                char other[48];
                alike_key_text(alike.keys[i], other, sizeof other);
                if (i > 0)
                    put_char(t, ',');
                put_json_string(t, other);
            }
            put_char(t, ']');
        }
        break;
    }
    case arrival_kind::no_key:
        put(t, ",\"kind\":\"no key\"");
        break;
    case arrival_kind::unseen:
        put(t, ",\"kind\":\"event\"");
        break;
    case arrival_kind::reply:
        put(t, ",\"kind\":\"reply\"");
        if (a != nullptr) {
            put_field(t, "reply");
            put_json_string(t, reply_names[static_cast<size_t>(a->reply.kind)]);
        }
        break;
    }
    if (a == nullptr) {
        put(t, ",\"protocol\":null}");
    } else {
        if (kind != arrival_kind::reply)
            put_json_how(t, *a);
        put_json_bytes(t, *a);
        put_json_event(t, *a);
        put_char(t, '}');
    }
    if (t.at + 1 >= room)
        return 0; // cut short: no object at all rather than half of one
    t.out[t.at] = '\0';
    return t.at;
}

size_t arrival_text(const kbd_arrival& a, char* out, size_t room)
{
    if (room == 0)
        return 0;
    text_out t{out, room, 0};
    switch (a.kind) {
    case arrival_kind::key: {
        char name[40];
        if (pc_key_name(a.code, name, sizeof name) == 0)
            put(t, "character");
        else
            put(t, name);
        break;
    }
    case arrival_kind::no_key:
    case arrival_kind::unseen:
        put(t, "(no PC key)");
        break;
    case arrival_kind::reply:
        put(t, "(reply)");
        break;
    }
    pad_to(t, name_width, 0);
    if (a.from_keycode) {
        put_keycode(t, a.keycode);
    } else if (!a.from_bytes) {
        put_event(t, "console key event", a.event);
    } else if (a.kind == arrival_kind::reply) {
        put(t, reply_names[static_cast<size_t>(a.reply.kind)]);
        put_bytes(t, a);
    } else if (a.protocol == key_protocol::win32 && (a.event.key_down || a.event.character != 0)) {
        put_event(t, "win32-input-mode record", a.event);
        put_bytes(t, a);
    } else {
        put_how(t, a);
        put_bytes(t, a);
        put_alike(t, a);
    }
    t.out[t.at] = '\0';
    return t.at;
}

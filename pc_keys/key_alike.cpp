// Which PC keys send the same bytes, from the encoding rules of the legacy
// keyboard (C0 controls, the keypad, each family's unmodified fallbacks) and
// what lifts them: xterm's modifyOtherKeys, keypad transmit mode, a key
// protocol that reports every key.
#include "key_alike.h"

#include <array>
#include <iterator>

#include "pc_codes.h"
#include "text_out.h"

namespace {

using namespace pc_keys;

// term_family as bits, for the families a rule holds in.
constexpr uint8_t bit(term_family f) { return static_cast<uint8_t>(1u << static_cast<unsigned>(f)); }
constexpr uint8_t xterm_f = bit(term_family::xterm);
constexpr uint8_t linux_f = bit(term_family::linux_console);
constexpr uint8_t rxvt_f = bit(term_family::rxvt);
constexpr uint8_t vt220_f = bit(term_family::vt220);
constexpr uint8_t st_f = bit(term_family::st);
constexpr uint8_t mlterm_f = bit(term_family::mlterm);
constexpr uint8_t all_f = xterm_f | linux_f | rxvt_f | vt220_f | st_f | mlterm_f;
static_assert(term_family_count == 6, "a bit for every family");

// What lifts a rule: xterm's modifyOtherKeys at level 1 reports the
// combinations that have no control character of their own (Ctrl+Tab,
// Ctrl+Enter), at level 2 the rest too (Ctrl+I, Ctrl+M, Ctrl+[, Ctrl+Space);
// rules of the terminal's own key table hold at every level.
constexpr uint8_t lifted_at_1 = 1;
constexpr uint8_t lifted_at_2 = 2;
constexpr uint8_t never_lifted = 3;

// Which Backspace byte the rule is about, by the entry's kbs.
enum class kbs_rule : uint8_t { any, del, bs };

constexpr pc_key named(named_key k, uint8_t column = 0) { return {false, k, column}; }
constexpr pc_key cap(char c, uint8_t column) { return {true, static_cast<uint8_t>(c), column}; }
constexpr uint8_t shift = 1, ctrl = 2, alt = 3;

// In keypad transmit mode, a rule holds in its families, or (sign) only
// where the terminal is not known to send the keypad's signs and Enter as
// SS3 forms: xterm does, by its DA2, and rxvt's family; st sends them as
// the characters, alacritty its Enter as LF.
enum class in_keypad_mode : uint8_t { always, sign };
constexpr in_keypad_mode always = in_keypad_mode::always;
constexpr in_keypad_mode sign = in_keypad_mode::sign;

struct alike_rule {
    byte_code shown;        // the PC code keyhex reads the bytes as
    pc_key also;            // the other key that sends them
    uint8_t keypad_mode;    // the families where it does in keypad transmit mode
    in_keypad_mode how;     // there always, or only where the signs have no SS3 forms
    uint8_t outside_keypad; // and where it does outside it
    uint8_t lifted_at;      // the modifyOtherKeys level that sends it apart
    kbs_rule backspace;
};

// The gray key's bytes from the keypad with Num Lock off: in every family
// outside keypad transmit mode; within it, xterm's and the Linux console's
// keypad still sends the cursor and editing keys, st's its editing keys
// (its arrows have SS3 forms of their own), rxvt's and mlterm's none.
constexpr uint8_t keypad_arrows = xterm_f | linux_f | vt220_f;
constexpr uint8_t keypad_editing = keypad_arrows | st_f;

// clang-format off
constexpr alike_rule rules[] = {
    // shown         also                      keypad mode                 how     outside keypad              lifted at     backspace
    // C0 controls: Ctrl with the letter is the control character.
    {{0x09, 0x0f}, cap('i', ctrl),           all_f,                      always, all_f,                      lifted_at_2,  kbs_rule::any},
    {{0x0d, 0x1c}, cap('m', ctrl),           all_f,                      always, all_f,                      lifted_at_2,  kbs_rule::any},
    {{0x1b, 0x01}, cap('[', ctrl),           all_f,                      always, all_f,                      lifted_at_2,  kbs_rule::any},
    {{0x00, 0x03}, cap(' ', ctrl),           all_f,                      always, all_f,                      lifted_at_2,  kbs_rule::any},
    {{0x08, 0x0e}, cap('h', ctrl),           all_f,                      always, all_f,                      lifted_at_2,  kbs_rule::bs},
    // Ctrl with a key that has no control character: the plain key's byte.
    {{0x09, 0x0f}, named(k_tab, ctrl),       all_f,                      always, all_f,                      lifted_at_1,  kbs_rule::any},
    {{0x0d, 0x1c}, named(k_enter, ctrl),     all_f,                      always, all_f,                      lifted_at_1,  kbs_rule::any},
    {{0x2d, 0x0c}, cap('-', ctrl),           xterm_f | st_f | mlterm_f,  always, xterm_f | st_f | mlterm_f,  lifted_at_1,  kbs_rule::any},
    // Ctrl+Backspace: BS where Backspace is DEL, but DEL in mlterm's family.
    {{0x08, 0x23}, named(k_backspace, ctrl), xterm_f | rxvt_f | st_f,    always, xterm_f | rxvt_f | st_f,    lifted_at_1,  kbs_rule::del},
    {{0x08, 0x0e}, named(k_backspace, ctrl), mlterm_f,                   always, mlterm_f,                   lifted_at_1,  kbs_rule::del},
    // rxvt, the Linux console and a VT220's PC keyboard: Shift+F1 and
    // Shift+F2 are F11 and F12 (their Shift+F3.. are CSI 25~..).
    {{0x00, 0x85}, named(k_f1, shift),       rxvt_f | linux_f | vt220_f, always, rxvt_f | linux_f | vt220_f, never_lifted, kbs_rule::any},
    {{0x00, 0x86}, named(k_f2, shift),       rxvt_f | linux_f | vt220_f, always, rxvt_f | linux_f | vt220_f, never_lifted, kbs_rule::any},
    // st's key table has no Ctrl+Home, nor Alt with the editing keys.
    {{0xe0, 0x47}, named(k_home, ctrl),      st_f,                       always, st_f,                       never_lifted, kbs_rule::any},
    {{0xe0, 0x47}, named(k_home, alt),       st_f,                       always, st_f,                       never_lifted, kbs_rule::any},
    {{0xe0, 0x4f}, named(k_end, alt),        st_f,                       always, st_f,                       never_lifted, kbs_rule::any},
    {{0xe0, 0x49}, named(k_pgup, alt),       st_f,                       always, st_f,                       never_lifted, kbs_rule::any},
    {{0xe0, 0x51}, named(k_pgdn, alt),       st_f,                       always, st_f,                       never_lifted, kbs_rule::any},
    {{0xe0, 0x52}, named(k_ins, alt),        st_f,                       always, st_f,                       never_lifted, kbs_rule::any},
    {{0xe0, 0x53}, named(k_del, alt),        st_f,                       always, st_f,                       never_lifted, kbs_rule::any},
    // The keypad with Num Lock off: the gray keys' bytes.
    {{0xe0, 0x48}, named(k_kp_up),           keypad_arrows,              always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x50}, named(k_kp_down),         keypad_arrows,              always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x4b}, named(k_kp_left),         keypad_arrows,              always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x4d}, named(k_kp_right),        keypad_arrows,              always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x47}, named(k_kp_home),         keypad_editing,             always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x4f}, named(k_kp_end),          keypad_editing,             always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x49}, named(k_kp_pgup),         keypad_editing,             always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x51}, named(k_kp_pgdn),         keypad_editing,             always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x52}, named(k_kp_ins),          keypad_editing,             always, all_f,                      never_lifted, kbs_rule::any},
    {{0xe0, 0x53}, named(k_kp_del),          keypad_editing,             always, all_f,                      never_lifted, kbs_rule::any},
    // The keypad with Num Lock on: the digits; its signs and Enter where
    // they are not SS3 forms.
    {{0x30, 0x0b}, named(k_kp_0),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x31, 0x02}, named(k_kp_1),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x32, 0x03}, named(k_kp_2),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x33, 0x04}, named(k_kp_3),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x34, 0x05}, named(k_kp_4),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x35, 0x06}, named(k_kp_5),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x36, 0x07}, named(k_kp_6),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x37, 0x08}, named(k_kp_7),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x38, 0x09}, named(k_kp_8),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x39, 0x0a}, named(k_kp_9),            all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x2e, 0x34}, named(k_kp_dot),          all_f,                      always, all_f,                      never_lifted, kbs_rule::any},
    {{0x2f, 0x35}, named(k_kp_slash),        all_f,                      sign,   all_f,                      never_lifted, kbs_rule::any},
    {{0x2a, 0x09}, named(k_kp_star),         all_f,                      sign,   all_f,                      never_lifted, kbs_rule::any},
    {{0x2d, 0x0c}, named(k_kp_minus),        all_f,                      sign,   all_f,                      never_lifted, kbs_rule::any},
    {{0x2b, 0x0d}, named(k_kp_plus),         all_f,                      sign,   all_f,                      never_lifted, kbs_rule::any},
    {{0x0a, 0x24}, named(k_kp_enter),        xterm_f,                    sign,   0,                          never_lifted, kbs_rule::any},
    {{0x0d, 0x1c}, named(k_kp_enter),        st_f,                       sign,   all_f,                      never_lifted, kbs_rule::any},
};
// clang-format on

// Each rule's "also" is another PC key than the one shown: on a PC it gives
// another code.
constexpr pc_code code_of(pc_key k)
{
    if (k.typewriter) {
        for (const main_row& r : main_keys)
            if (r.key == static_cast<char>(k.key))
                return column(r.codes, k.column);
        return none;
    }
    return column(named_keys[k.key].codes, k.column);
}
constexpr bool each_rule_names_another_key()
{
    for (const alike_rule& r : rules) {
        const pc_code c = code_of(r.also);
        if (is_none(c) || (c.ch == r.shown.ch && c.scan == r.shown.scan))
            return false;
    }
    return true;
}
static_assert(each_rule_names_another_key(), "a rule names the key shown");
constexpr bool every_rule_holds_somewhere()
{
    for (const alike_rule& r : rules)
        if ((r.keypad_mode | r.outside_keypad) == 0)
            return false;
    return true;
}
static_assert(every_rule_holds_somewhere(), "a rule holds in some family");

// The rules by the character code they are about, and where each code's
// begin: a key looks at its own few. Any other code is alike no key, and
// most keys (letters, the characters a pipe brings) are told at once.
constexpr size_t rule_count = std::size(rules);
static_assert(rule_count < 256);
constexpr std::array<uint8_t, rule_count> build_rules_by_character()
{
    std::array<uint8_t, rule_count> order{};
    size_t n = 0;
    for (size_t ch = 0; ch < 256; ++ch)
        for (size_t i = 0; i < rule_count; ++i)
            if (rules[i].shown.ch == ch)
                order[n++] = static_cast<uint8_t>(i);
    return order;
}
constexpr std::array<uint8_t, rule_count> rules_by_character = build_rules_by_character();
constexpr std::array<uint8_t, 257> build_character_starts()
{
    std::array<uint8_t, 257> starts{};
    size_t at = 0;
    for (size_t ch = 0; ch < 256; ++ch) {
        starts[ch] = static_cast<uint8_t>(at);
        while (at < rule_count && rules[rules_by_character[at]].shown.ch == ch)
            ++at;
    }
    starts[256] = static_cast<uint8_t>(at);
    return starts;
}
constexpr std::array<uint8_t, 257> character_starts = build_character_starts();
static_assert(character_starts[256] == rule_count, "every rule under its character");
constexpr std::array<bool, 256> build_shown_characters()
{
    std::array<bool, 256> shown{};
    for (size_t ch = 0; ch < 256; ++ch)
        shown[ch] = character_starts[ch + 1] > character_starts[ch];
    return shown;
}

bool holds(const alike_rule& r, byte_code code, const key_encoding& e)
{
    if (r.shown.ch != code.ch || r.shown.scan != code.scan)
        return false;
    const bool signs_coded = e.keypad_signs_coded || e.family == term_family::rxvt;
    const uint8_t families = !e.keypad_transmit                             ? r.outside_keypad
                             : r.how == in_keypad_mode::sign && signs_coded ? 0
                                                                            : r.keypad_mode;
    if ((families & bit(e.family)) == 0 || e.modify_level >= r.lifted_at)
        return false;
    return r.backspace == kbs_rule::any || (r.backspace == kbs_rule::del) == e.backspace_is_del;
}

void add(alike_keys& out, alike_key k)
{
    if (out.count < max_alike_keys)
        out.keys[out.count++] = k;
}

// The typewriter key whose cap (or shifted cap) is c, 20..7E, with Alt.
bool alt_with_character(uint32_t c, pc_key* k)
{
    for (const main_row& r : main_keys)
        if (static_cast<uint32_t>(static_cast<uint8_t>(r.key)) == c ||
            static_cast<uint32_t>(static_cast<uint8_t>(r.shifted)) == c) {
            *k = cap(r.key, alt);
            return true;
        }
    return false;
}

// The character the bytes are: one byte, or a two-byte UTF-8 sequence.
uint32_t character_of(const uint8_t* bytes, size_t n)
{
    if (n == 1)
        return bytes[0];
    if (n == 2 && (bytes[0] & 0xe0) == 0xc0 && (bytes[1] & 0xc0) == 0x80)
        return static_cast<uint32_t>(bytes[0] & 0x1f) << 6 | (bytes[1] & 0x3f);
    return 0;
}

// Whether a sequence is a key sent with a modifier that the PC code does not
// keep (Shift with a gray key): a modifier parameter, CSI 1 ; 2 A, or rxvt's
// shifted forms, CSI a .. d, CSI 7 $. Such bytes are that key's alone: the
// rules are about a key's plain bytes.
bool carries_modifier(const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] == ';')
            return true;
    const uint8_t final = bytes[n - 1];
    return n > 2 && !(final == '~' || (final >= 'A' && final <= 'Z'));
}

} // namespace

constinit const std::array<bool, 256> alike_characters = build_shown_characters();

alike_keys keys_alike(byte_code code, key_protocol protocol, const uint8_t* bytes, size_t n, const key_encoding& e)
{
    alike_keys out{};
    if (e.every_key_reported || n == 0)
        return out;
    switch (protocol) {
    case key_protocol::byte:
    case key_protocol::utf8:
    case key_protocol::legacy:
    case key_protocol::terminfo:
        if (carries_modifier(bytes, n))
            return out;
        break;
    case key_protocol::esc_prefix:
        // ESC x: Alt with x, or Esc and then x typed within the Esc wait
        // (ESC ESC in one read: Alt+Esc, or Esc twice).
        if (n == 2)
            add(out, {{}, false, true, single_byte_codes[bytes[1]]});
        return out;
    default:
        return out; // a report names its key
    }
    for (size_t i = character_starts[code.ch]; i < character_starts[code.ch + 1]; ++i)
        if (const alike_rule& r = rules[rules_by_character[i]]; holds(r, code, e))
            add(out, {r.also, false, false, {}});
    // Alt as the eighth bit: A0..FF is Alt with 20..7F.
    if (e.meta_sets_eighth_bit && (protocol == key_protocol::utf8 || protocol == key_protocol::byte)) {
        const uint32_t c = character_of(bytes, n);
        pc_key k{};
        if (c >= 0xa0 && c <= 0xff && alt_with_character(c - 0x80, &k))
            add(out, {k, true, false, {}});
    }
    return out;
}

size_t alike_key_text(const alike_key& k, char* out, size_t room)
{
    if (room == 0)
        return 0;
    text_out t{out, room, 0};
    char name[40];
    if (k.esc_then) {
        put(t, "Esc then ");
        pc_key_name(k.then, name, sizeof name);
        put(t, name);
    } else {
        pc_key_label(k.key, name, sizeof name);
        put(t, name);
        if (k.eighth_bit)
            put(t, " as 8-bit meta");
    }
    out[t.at] = '\0';
    return t.at;
}

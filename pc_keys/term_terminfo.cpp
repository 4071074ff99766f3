// Key capabilities to PC keys: the names terminfo(5) gives the keys, with
// xterm's modified names (kUP5: Ctrl+Up) as ncurses' extended entries have
// them, and the look-up of a string among an entry's.
#include "term_terminfo.h"

#include <cstring>
#include <iterator>

#include "pc_codes.h"

namespace {

using namespace pc_keys;

// The keys with a capability of their own and, for the cursor and editing
// keys, the extended names of their modified forms (NAME2..NAME7: xterm's
// modifier parameter, 1 + Shift 1 + Alt 2 + Ctrl 4).
struct named_capability {
    const char* name;     // the plain key's capability
    const char* modified; // the stem of its modified forms, or null
    named_key key;
};
// clang-format off
constexpr named_capability named_capabilities[] = {
    // name      modified  key
    {"kcuu1",   "kUP",    k_up},
    {"kcud1",   "kDN",    k_down},
    {"kcub1",   "kLFT",   k_left},
    {"kcuf1",   "kRIT",   k_right},
    {"khome",   "kHOM",   k_home},
    {"kend",    "kEND",   k_end},
    {"kpp",     "kPRV",   k_pgup},
    {"knp",     "kNXT",   k_pgdn},
    {"kich1",   "kIC",    k_ins},
    {"kdch1",   "kDC",    k_del},
};
// The keypad, as its corners and centre: where a family reads nothing of
// them, the keys with Num Lock off, which is when terminals send them.
constexpr struct { const char* name; named_key key; } keypad_capabilities[] = {
    {"ka1", k_kp_home}, {"ka3", k_kp_pgup}, {"kb2", k_kp_center}, {"kc1", k_kp_end}, {"kc3", k_kp_pgdn},
    {"kent", k_kp_enter},
};
// clang-format on

constexpr const char* function_key_names[] = {
    "kf1",  "kf2",  "kf3",  "kf4",  "kf5",  "kf6",  "kf7",  "kf8",  "kf9",  "kf10", "kf11", "kf12", "kf13",
    "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf20", "kf21", "kf22", "kf23", "kf24", "kf25", "kf26",
    "kf27", "kf28", "kf29", "kf30", "kf31", "kf32", "kf33", "kf34", "kf35", "kf36", "kf37", "kf38", "kf39",
    "kf40", "kf41", "kf42", "kf43", "kf44", "kf45", "kf46", "kf47", "kf48", "kf49", "kf50", "kf51", "kf52",
    "kf53", "kf54", "kf55", "kf56", "kf57", "kf58", "kf59", "kf60", "kf61", "kf62", "kf63",
};
static_assert(std::size(function_key_names) == 63);

// Every capability read: the function keys, the cursor and editing keys
// plain and modified (2..7), Shift+Tab, the keypad.
constexpr size_t modified_forms = 6; // 2..7
constexpr size_t capability_count = std::size(function_key_names) +
                                    std::size(named_capabilities) * (2 + modified_forms) + 1 +
                                    std::size(keypad_capabilities);

struct capability_names {
    char names[capability_count][8];
    const char* pointers[capability_count];
};

capability_names build_names()
{
    capability_names c{};
    size_t i = 0;
    auto add = [&](const char* name, char suffix) {
        size_t n = std::strlen(name);
        std::memcpy(c.names[i], name, n);
        if (suffix != 0)
            c.names[i][n++] = suffix;
        c.names[i][n] = '\0';
        c.pointers[i] = c.names[i];
        ++i;
    };
    for (const char* f : function_key_names)
        add(f, 0);
    for (const named_capability& k : named_capabilities) {
        add(k.name, 0);
        add(k.modified, 0); // terminfo's shifted key, where it has one (kUP and kDN are ncurses')
        for (char m = '2'; m <= '7'; ++m)
            add(k.modified, m);
    }
    add("kcbt", 0);
    for (const auto& k : keypad_capabilities)
        add(k.name, 0);
    return c;
}

const capability_names all_names = build_names();

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

byte_code function_key(unsigned n, uint8_t mods) { return pick(named_keys[k_f1 + n - 1].codes, mods); }

} // namespace

size_t terminfo_key_capability_count() { return capability_count; }
const char* terminfo_key_capability(size_t i) { return i < capability_count ? all_names.pointers[i] : ""; }

byte_code terminfo_key_code(const char* capability, bool xterm_function_keys)
{
    if (capability[0] == 'k' && capability[1] == 'f') {
        unsigned n = 0;
        for (const char* c = capability + 2; *c >= '0' && *c <= '9'; ++c)
            n = n * 10 + static_cast<unsigned>(*c - '0');
        if (n >= 1 && n <= 12)
            return function_key(n, 0);
        if (xterm_function_keys && n >= 13 && n <= 63) {
            // Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift by the dozen; the PC
            // reports one modifier: Alt before Ctrl before Shift.
            constexpr uint8_t by_dozen[] = {mod_shift, mod_ctrl, mod_ctrl | mod_shift, mod_alt, mod_alt | mod_shift};
            return function_key((n - 1) % 12 + 1, by_dozen[(n - 13) / 12]);
        }
        if (!xterm_function_keys && n >= 13 && n <= 20)
            return function_key(n - 10, mod_shift);
        return {};
    }
    if (same(capability, "kcbt"))
        return named_keys[k_tab].codes.shift;
    for (const auto& k : keypad_capabilities)
        if (same(capability, k.name))
            return named_keys[k.key].codes.normal;
    for (const named_capability& k : named_capabilities) {
        if (same(capability, k.name))
            return named_keys[k.key].codes.normal;
        const size_t stem = std::strlen(k.modified);
        if (std::strncmp(capability, k.modified, stem) != 0)
            continue;
        if (capability[stem] == '\0')
            return pick(named_keys[k.key].codes, mod_shift);
        if (capability[stem] >= '2' && capability[stem] <= '7' && capability[stem + 1] == '\0')
            return pick(named_keys[k.key].codes, static_cast<uint8_t>(capability[stem] - '1'));
    }
    return {};
}

void terminfo_add(terminfo_keys& t, const char* capability, const uint8_t* bytes, size_t n, bool xterm_function_keys)
{
    if (n < 2 || n > max_sequence_length)
        return; // a byte is itself
    const byte_code code = terminfo_key_code(capability, xterm_function_keys);
    if (is_none(code))
        return;
    for (size_t i = 0; i < t.count; ++i) {
        terminfo_key& k = t.keys[i];
        if (k.length == n && std::memcmp(k.bytes, bytes, n) == 0) {
            // Two keys, one string: the family's reading of it stands.
            k.shared = k.shared || k.code.ch != code.ch || k.code.scan != code.scan;
            return;
        }
    }
    if (t.count == terminfo_keys::room)
        return;
    terminfo_key& k = t.keys[t.count++];
    std::memcpy(k.bytes, bytes, n);
    k.length = static_cast<uint8_t>(n);
    k.code = code;
    k.shared = false;
    k.keypad = capability[0] == 'k' && (capability[1] == 'a' || capability[1] == 'b' || capability[1] == 'c') &&
               capability[2] >= '1' && capability[2] <= '3';
    k.keypad = k.keypad || same(capability, "kent");
}

decoded_key terminfo_decode(const terminfo_keys& t, const uint8_t* bytes, size_t n, bool more_may_follow,
                            bool keypad_too)
{
    bool prefix = false;
    for (size_t i = 0; i < t.count; ++i) {
        const terminfo_key& k = t.keys[i];
        if (k.shared || (k.keypad && !keypad_too))
            continue;
        if (n >= k.length && std::memcmp(bytes, k.bytes, k.length) == 0)
            return {decode_status::key, k.length, k.code.ch, k.code.scan};
        if (n < k.length && std::memcmp(bytes, k.bytes, n) == 0)
            prefix = true;
    }
    if (prefix && more_may_follow)
        return {decode_status::need_more, 0, 0, 0};
    return {decode_status::not_sequence, 0, 0, 0};
}

bool terminfo_has_strings_led_otherwise(const terminfo_keys& t)
{
    for (size_t i = 0; i < t.count; ++i)
        if (!t.keys[i].shared && t.keys[i].bytes[0] != 0x1b)
            return true;
    return false;
}

void terminfo_keep_differences(terminfo_keys& t, term_family family)
{
    size_t kept = 0;
    for (size_t i = 0; i < t.count; ++i) {
        const terminfo_key& k = t.keys[i];
        const decoded_key f = decode_key(k.bytes, k.length, family, false);
        const bool same_key =
            f.status == decode_status::key && f.length == k.length && f.ch == k.code.ch && f.scan == k.code.scan;
        // A keypad string counts only where the family reads none.
        const bool unread = k.keypad ? f.status == decode_status::key && f.length == k.length : same_key;
        if (!unread && !k.shared)
            t.keys[kept++] = k;
    }
    t.count = kept;
}

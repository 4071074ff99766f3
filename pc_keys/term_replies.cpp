// Terminal replies: their introducers, their ends, the values keyhex reads
// from them. A reply is never a key, whatever its length: it is skipped to
// its end with only its first bytes kept.
#include "term_replies.h"

#include <cstring>

#include "term_parse.h"

namespace {

using term_detail::esc;
using term_detail::is_final_byte;
using term_detail::is_intermediate_byte;
using term_detail::is_param_byte;

constexpr uint8_t bel = 0x07;
constexpr uint8_t can = 0x18;
constexpr uint8_t sub = 0x1a;
constexpr uint8_t c1_st = 0x9c;

// The replies keyhex's queries bring, by their shape: what each is, and its
// final byte (with its intermediate byte, where it has one).
struct reply_form {
    uint8_t shape;
    uint8_t intermediate;
    uint8_t final;
    reply_kind kind;
};
// clang-format off
constexpr reply_form reply_forms[] = {
    // shape  intermediate  final  kind
    {'?',     0,            'u',   reply_kind::kitty_flags},
    {'?',     0,            'c',   reply_kind::primary_attributes},
    {'>',     0,            'c',   reply_kind::secondary_attributes},
    {'?',     '$',          'y',   reply_kind::mode_report},
    {'>',     0,            'm',   reply_kind::modify_keys},
};
// clang-format on

const reply_form* form_of(uint8_t shape, uint8_t intermediate, uint8_t final)
{
    for (const reply_form& f : reply_forms)
        if (f.shape == shape && f.intermediate == intermediate && f.final == final)
            return &f;
    return nullptr;
}

void keep(reply_scan& r, const uint8_t* b, size_t n)
{
    const size_t room = reply_kept_bytes - r.kept_length;
    const size_t take = n < room ? n : room;
    std::memcpy(r.kept + r.kept_length, b, take);
    r.kept_length = static_cast<uint8_t>(r.kept_length + take);
}

// The first two numbers of a CSI reply's parameters, each saturated.
void numbers_of(const reply_scan& r, uint32_t* first, uint32_t* second)
{
    uint32_t numbers[2] = {};
    size_t which = 0;
    for (size_t i = 3; i < r.kept_length && which < 2; ++i) {
        const uint8_t c = r.kept[i];
        if (c >= '0' && c <= '9')
            numbers[which] = term_detail::add_digit(numbers[which], c, term_detail::max_param);
        else if (c == ';' || c == ':')
            ++which;
        else
            break;
    }
    *first = numbers[0];
    *second = numbers[1];
}

} // namespace

decode_status reply_start(reply_scan& r, const uint8_t* b, size_t n, bool more, size_t* length)
{
    // ESC [ ? / > / =, and ESC P > |: the shortest prefix that no key has.
    if (b[0] != esc)
        return decode_status::not_sequence;
    const bool csi = n >= 2 && b[1] == '[';
    const size_t intro = csi ? 3 : 4;
    const uint8_t* want = csi ? nullptr : reinterpret_cast<const uint8_t*>("\x1bP>|");
    for (size_t i = 1; i < intro; ++i) {
        if (i == n)
            return more ? decode_status::need_more : decode_status::not_sequence;
        const bool fits = i == 1 ? b[1] == '[' || b[1] == 'P'
                          : csi  ? b[2] == '?' || b[2] == '>' || b[2] == '='
                                 : b[i] == want[i];
        if (!fits)
            return decode_status::not_sequence;
    }
    r = reply_scan{};
    r.shape = csi ? b[2] : 'P';
    keep(r, b, intro);
    *length = intro;
    return decode_status::key;
}

reply_progress reply_continue(reply_scan& r, const uint8_t* b, size_t n, bool later_read)
{
    size_t i = 0;
    reply_step step = reply_step::going;
    if (r.shape != 'P') {
        // CSI: parameter and intermediate bytes, then the final byte.
        for (; i < n; ++i) {
            const uint8_t c = b[i];
            if (is_param_byte(c))
                continue;
            if (is_intermediate_byte(c)) {
                r.intermediate = c;
                continue;
            }
            if (is_final_byte(c) && !(later_read && form_of(r.shape, r.intermediate, c) == nullptr)) {
                r.final = c;
                ++i;
                step = reply_step::ended;
            } else {
                step = reply_step::cut;
            }
            break;
        }
    } else {
        // DCS: any text up to ST.
        for (; i < n; ++i) {
            const uint8_t c = b[i];
            if (c == c1_st || c == bel || c == can || c == sub) {
                ++i;
                step = reply_step::ended;
                break;
            }
            if (c != esc)
                continue;
            if (i + 1 == n)
                break; // ST's ESC, or the next key's: told by what follows
            if (b[i + 1] == '\\') {
                i += 2;
                step = reply_step::ended;
            } else {
                step = reply_step::cut;
            }
            break;
        }
    }
    keep(r, b, i);
    return {step, i};
}

reply_report reply_of(const reply_scan& r)
{
    if (r.shape == 'P') {
        // DCS > | name(version) ST, the name read from the bytes kept.
        const auto* text = reinterpret_cast<const char*>(r.kept + 4);
        const size_t length = r.kept_length - 4U;
        const bool modify_other_keys =
            (length >= 6 && std::memcmp(text, "XTerm(", 6) == 0) || (length >= 5 && std::memcmp(text, "tmux ", 5) == 0);
        return {reply_kind::version, modify_other_keys ? 1U : 0U, 0};
    }
    reply_report report{reply_kind::other, 0, 0};
    numbers_of(r, &report.value, &report.setting);
    if (const reply_form* f = form_of(r.shape, r.intermediate, r.final))
        report.kind = f->kind;
    return report;
}

bool watch_for_da1(da1_watch& w, const uint8_t* bytes, size_t n)
{
    // A piece at a time, after the bytes carried over.
    constexpr size_t piece = 256;
    uint8_t buf[sizeof w.tail + piece];
    for (size_t done = 0; done < n;) {
        const size_t take = n - done < piece ? n - done : piece;
        std::memcpy(buf, w.tail, w.tail_length);
        std::memcpy(buf + w.tail_length, bytes + done, take);
        const size_t len = w.tail_length + take;
        done += take;
        size_t i = 0;
        while (i < len) {
            if (w.in_reply) {
                const reply_progress p = reply_continue(w.reply, buf + i, len - i, false);
                i += p.length;
                if (p.step == reply_step::going)
                    break; // all of it, or all but a DCS's last ESC
                w.in_reply = false;
                if (p.step == reply_step::ended && reply_of(w.reply).kind == reply_kind::primary_attributes) {
                    w.tail_length = 0;
                    return true;
                }
                continue;
            }
            if (buf[i] != esc) {
                ++i;
                continue;
            }
            size_t intro = 0;
            const decode_status s = reply_start(w.reply, buf + i, len - i, true, &intro);
            if (s == decode_status::need_more)
                break;
            w.in_reply = s == decode_status::key;
            i += w.in_reply ? intro : 1;
        }
        w.tail_length = static_cast<uint8_t>(len - i);
        std::memcpy(w.tail, buf + i, w.tail_length);
    }
    return false;
}

// Formatted text on standard output with text-mode line ends: each call shown
// at once on a terminal, 512-character blocks to a file or pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Takes the kind of the standard handles, with nothing yet written; called
// once at start.
void console_start();

// From now on each call is shown before it returns, as on a terminal,
// whatever standard output is.
void console_show_each_call();

// One piece of a format: literal text, or a conversion. The conversions are
// %04x (the low 16 bits in lowercase hexadecimal, zero-padded to the width),
// %c (one byte, unchanged) and %% (a '%').
enum class segment_kind : uint8_t { literal, hex, character };

struct print_segment {
    segment_kind kind;
    bool zero_pad; // hex
    uint8_t width; // hex: digits to pad to
    size_t offset; // literal: where it starts in the format
    size_t length; // literal: how many characters
};

constexpr size_t max_hex_width = 64;

// The segment that starts at format[at], with at moved past it.
constexpr print_segment next_segment(const char* format, size_t& at)
{
    print_segment s{segment_kind::literal, false, 0, at, 0};
    if (format[at] == '%') {
        size_t conv = at + 1;
        if (format[conv] == '0') {
            s.zero_pad = true;
            ++conv;
        }
        size_t width = 0;
        while (format[conv] >= '0' && format[conv] <= '9') {
            width = width * 10 + static_cast<size_t>(format[conv] - '0');
            width = width > max_hex_width ? max_hex_width : width;
            ++conv;
        }
        if (format[conv] == 'x' || format[conv] == 'c') {
            s.kind = format[conv] == 'x' ? segment_kind::hex : segment_kind::character;
            s.width = static_cast<uint8_t>(width);
            at = conv + 1;
            return s;
        }
        // "%%" is a '%'; a '%' that starts no conversion stands for itself
        s.offset = format[at + 1] == '%' ? at + 1 : at;
        s.length = 1;
        at += format[at + 1] == '%' ? 2 : 1;
        return s;
    }
    while (format[at] != '\0' && format[at] != '%') {
        ++s.length;
        ++at;
    }
    return s;
}

// The number of conversions in a format.
constexpr size_t conversions_of(const char* format)
{
    size_t n = 0;
    for (size_t at = 0; format[at] != '\0';)
        n += next_segment(format, at).kind != segment_kind::literal ? 1U : 0U;
    return n;
}

// Prints a format known only at run time; the result is the number of
// characters produced (the CRs added for line ends not counted), or -1 when a
// block could not be written while the call was storing its characters.
int console_vprint(const char* format, const unsigned* args, size_t arg_count);

// Prints text[0, n) as it stands, '%' and all; the result as console_vprint's.
int console_text(const char* text, size_t n);

// Text known ahead as it goes on the wire, each LF as CR LF: wire_copy
// bytes copied whole, a slot of 32 bytes.
constexpr size_t wire_copy = 24;
struct alignas(32) wire_text {
    uint8_t wire[wire_copy];
    uint8_t wire_length;
    uint8_t text_length; // its characters, the CRs added for LFs not counted
};
static_assert(sizeof(wire_text) == 32);

// text[0, n) as it goes on the wire; it takes at most wire_copy bytes.
constexpr wire_text wire_text_of(const char* text, size_t n)
{
    wire_text t{};
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\n')
            t.wire[t.wire_length++] = '\r';
        t.wire[t.wire_length++] = static_cast<uint8_t>(text[i]);
    }
    t.text_length = static_cast<uint8_t>(n);
    return t;
}

// The stream's state, for console_put below.
namespace console_detail {
constexpr size_t block_size = 512;
// Up to a block less one character, each perhaps an LF as CR LF, and room
// past it for one text copied whole.
constexpr size_t wire_size = 2 * block_size + 2 * wire_copy;
extern uint8_t wire[wire_size];
struct fast_state {
    size_t fill;  // characters held, or no_block
    uint8_t* end; // one past their bytes on the wire
};
extern fast_state fast;
extern bool write_failed; // a write of standard output failed: nothing more goes out
// The fill while no block is being filled (on a terminal, or before the
// first call): far past a block, so that console_put takes the general way
// on the same test that finds a block full.
constexpr size_t no_block = SIZE_MAX / 2;

// t printed where it fills the block, or where no block is being filled.
int put_filling(const wire_text& t);
} // namespace console_detail

// Prints t, with the same result as console_text: copied into the block with
// one test where it fits.
inline int console_put(const wire_text& t)
{
    using namespace console_detail;
    uint8_t* const end = fast.end;
    const size_t fill = fast.fill + t.text_length;
    if (fill < block_size) [[likely]] {
        std::memcpy(end, t.wire, wire_copy); // the buffer has room past a block
        fast.end = end + t.wire_length;
        fast.fill = fill;
        return t.text_length;
    }
    return put_filling(t);
}

// console_put of texts[keys[i]] for each of the n keys, every text of the
// same length in characters: copied in as many at a time as the block holds
// with room to spare. The result of the last, or -1 where a write failed.
inline int console_put_each(const wire_text* texts, size_t length, const uint8_t* keys, size_t n)
{
    using namespace console_detail;
    int printed = 0;
    while (n > 0) {
        const size_t room = fast.fill < block_size ? block_size - 1 - fast.fill : 0;
        const size_t fit = room / length < n ? room / length : n;
        uint8_t* end = fast.end;
        for (size_t i = 0; i < fit; ++i) {
            const wire_text& t = texts[keys[i]];
            std::memcpy(end, t.wire, wire_copy); // the buffer has room past a block
            end += t.wire_length;
        }
        fast.end = end;
        fast.fill += fit * length;
        keys += fit;
        n -= fit;
        printed = fit > 0 ? static_cast<int>(length) : printed;
        if (n > 0) {
            printed = put_filling(texts[*keys]); // the one that fills the block
            ++keys;
            --n;
            if (printed < 0)
                return printed;
        }
    }
    return printed;
}

// Whether output goes in blocks, to a file or pipe, once printing has begun.
inline bool console_fills_blocks() { return console_detail::fast.fill < console_detail::block_size; }

// A format text as a template argument, so that it is checked against its
// arguments at compile time.
template <size_t N>
struct format_text {
    char chars[N];
    consteval format_text(const char (&text)[N]) : chars{}
    {
        for (size_t i = 0; i < N; ++i)
            chars[i] = text[i];
    }
};

// console_print<"0x%04x (%c)">(value, value): console_vprint, with the
// format's conversions checked against the arguments at compile time.
template <format_text Format, typename... Args>
int console_print(Args... args)
{
    static_assert(conversions_of(Format.chars) == sizeof...(Args), "the format's conversions and arguments differ");
    const unsigned values[sizeof...(Args) + 1] = {static_cast<unsigned>(args)...};
    return console_vprint(Format.chars, sizeof...(Args) > 0 ? values : nullptr, sizeof...(Args));
}

// Writes out what is still buffered, as the normal process end does. True
// when no output was lost over the whole run.
bool console_end();

// Whether a write of standard output has failed; from then on nothing more
// is written, so that what went out stays as it went.
inline bool console_failed() { return console_detail::write_failed; }

// The errno of the first write that failed, 0 if none did.
int console_error();

// Formatted text on standard output with text-mode line ends: each call shown
// at once on a terminal, 512-character blocks to a file or pipe.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Takes the kind of the standard handles, with nothing yet written; called
// once at start.
void console_start();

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

void format_does_not_match_its_arguments(); // not constexpr: a compile-time error when reached

// The wire bytes one laid-out call may take; a format that may take more is
// printed the general way.
constexpr size_t max_call_wire_bytes = 128;

// A format checked at compile time against the number of its arguments, and,
// when it is short and its conversions have a fixed width (every line keyhex
// prints but its banner), laid out ahead: its literal text as it goes on the
// wire, LF as CR LF, and each piece's kind and place.
template <size_t Conversions>
struct print_format {
    static constexpr size_t max_pieces = 8;
    static constexpr size_t max_literal_bytes = 64;

    bool laid_out; // false: printed from the text at run time
    size_t pieces;
    segment_kind kind[max_pieces];
    size_t width[max_pieces];       // hex: digits, zero-padded, at least 4
    size_t literal_at[max_pieces];  // literal: where its bytes start
    size_t wire_length[max_pieces]; // literal: how many bytes
    size_t argument[max_pieces];    // conversion: which argument
    size_t characters;              // that one call produces
    size_t wire_bytes;              // the most bytes they take on the wire
    uint8_t literal_bytes[max_literal_bytes];

    consteval print_format(const char* format)
        : laid_out(true), pieces(0), kind{}, width{}, literal_at{}, wire_length{}, argument{}, characters(0),
          wire_bytes(0), literal_bytes{}
    {
        size_t at = 0;
        size_t conversions = 0;
        size_t bytes = 0;
        while (format[at] != '\0') {
            const print_segment s = next_segment(format, at);
            if (pieces == max_pieces) {
                laid_out = false;
                conversions += s.kind != segment_kind::literal ? 1 : 0;
                continue;
            }
            kind[pieces] = s.kind;
            switch (s.kind) {
            case segment_kind::hex:
                // A 16-bit value has at most 4 digits: zero-padded to 4 or
                // more, its width is fixed.
                if (!s.zero_pad || s.width < 4)
                    laid_out = false;
                width[pieces] = s.width;
                characters += s.width;
                wire_bytes += s.width;
                argument[pieces] = conversions++;
                break;
            case segment_kind::character:
                characters += 1;
                wire_bytes += 2; // an LF goes as CR LF
                argument[pieces] = conversions++;
                break;
            case segment_kind::literal:
                literal_at[pieces] = bytes;
                for (size_t i = 0; i < s.length; ++i) {
                    if (bytes + 2 > max_literal_bytes) {
                        laid_out = false;
                        break;
                    }
                    if (format[s.offset + i] == '\n')
                        literal_bytes[bytes++] = '\r';
                    literal_bytes[bytes++] = static_cast<uint8_t>(format[s.offset + i]);
                }
                wire_length[pieces] = bytes - literal_at[pieces];
                wire_bytes += wire_length[pieces];
                characters += s.length;
                break;
            }
            ++pieces;
        }
        // One call fills at most the room past a block, so that it can be
        // stored whole and the block taken from the front.
        if (wire_bytes > max_call_wire_bytes)
            laid_out = false;
        if (conversions != Conversions)
            format_does_not_match_its_arguments();
    }
};

// Prints a format known only at run time; the result is the number of
// characters produced (the CRs added for line ends not counted), or -1 when a
// block could not be written while the call was storing its characters.
int console_vprint(const char* format, const unsigned* args, size_t arg_count);

// Prints text[0, n) as it stands, '%' and all; the result as console_vprint's.
int console_text(const char* text, size_t n);

// A format text as a template argument, so that it is laid out once, at
// compile time.
template <size_t N>
struct format_text {
    char chars[N];
    consteval format_text(const char (&text)[N]) : chars{}
    {
        for (size_t i = 0; i < N; ++i)
            chars[i] = text[i];
    }
};

// The stream's state, for the straight-line printing below.
namespace console_detail {
constexpr size_t block_size = 512;
// Up to a block less one character, each perhaps an LF as CR LF, and then
// one laid-out call.
constexpr size_t wire_size = 2 * block_size + max_call_wire_bytes;
extern uint8_t wire[wire_size];
struct fast_state {
    size_t fill;  // characters held, or no_block
    uint8_t* end; // one past their bytes on the wire
};
extern fast_state fast;
extern bool write_failed; // a write of standard output failed: nothing more goes out
// The fill while no block is being filled (on a terminal, or before the
// first call): far past a block, so that a laid-out call takes the slow way
// on the same test that finds a block full.
constexpr size_t no_block = SIZE_MAX / 2;
constexpr char hex_digits[] = "0123456789abcdef";

// Each byte as its two lowercase hexadecimal digits.
struct hex_pair {
    uint8_t digits[2];
};
constexpr std::array<hex_pair, 256> build_hex_pairs()
{
    std::array<hex_pair, 256> pairs{};
    for (size_t b = 0; b < 256; ++b)
        pairs[b] = {{static_cast<uint8_t>(hex_digits[b >> 4]), static_cast<uint8_t>(hex_digits[b & 0xf])}};
    return pairs;
}
constexpr std::array<hex_pair, 256> hex_pairs = build_hex_pairs();
static_assert(hex_pairs[0x3b].digits[0] == '3' && hex_pairs[0x3b].digits[1] == 'b');

// A laid-out call that took the slow way, its bytes stored at [call_start,
// call_end) and fill characters held with them: it filled the block, which
// is written out and what follows it kept, or no block was being filled, and
// it is printed from its format. The call's result and the stream's new fill
// and end, which the caller stores: the next call then has them in registers.
struct after_block {
    int printed;
    size_t fill;
    uint8_t* end;
};
after_block print_slow(const char* format, const unsigned* args, size_t arg_count, uint8_t* call_start,
                       uint8_t* call_end, size_t fill, size_t characters);
} // namespace console_detail

namespace console_detail {

// One piece of a laid-out format, stored as straight-line code (copies of
// lengths known here: a few moves).
template <auto Plan, size_t P>
constexpr void emit_piece(uint8_t*& at, const unsigned* values)
{
    if constexpr (Plan.kind[P] == segment_kind::literal) {
        at = std::copy_n(Plan.literal_bytes + Plan.literal_at[P], Plan.wire_length[P], at);
    } else if constexpr (Plan.kind[P] == segment_kind::hex) {
        const unsigned v = values[Plan.argument[P]];
        for (size_t pad = 4; pad < Plan.width[P]; ++pad)
            *at++ = '0';
        at = std::copy_n(hex_pairs[(v >> 8) & 0xffU].digits, 2, at);
        at = std::copy_n(hex_pairs[v & 0xffU].digits, 2, at);
    } else {
        const auto c = static_cast<uint8_t>(values[Plan.argument[P]] & 0xffU);
        if (c == '\n')
            *at++ = '\r';
        *at++ = c;
    }
}

template <auto Plan, size_t... P>
constexpr void emit_pieces(uint8_t*& at, const unsigned* values, std::index_sequence<P...>)
{
    (emit_piece<Plan, P>(at, values), ...);
}

// The line of every byte, for a short laid-out format given that byte as
// each of its arguments: "0x%04x (%c)" with an ordinary key twice.
constexpr size_t line_slot = 16;
static_assert(line_slot <= max_call_wire_bytes, "a slot fits in the room past a block");
struct byte_lines {
    uint8_t bytes[256][line_slot];
    uint8_t length[256];
};

template <auto Plan, size_t Args>
constexpr bool looks_up_lines = Args > 0 && Plan.wire_bytes <= line_slot;

template <auto Plan, size_t Args>
consteval byte_lines build_byte_lines()
{
    byte_lines t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned values[Args];
        for (unsigned& v : values)
            v = b;
        uint8_t* at = t.bytes[b];
        emit_pieces<Plan>(at, values, std::make_index_sequence<Plan.pieces>{});
        t.length[b] = static_cast<uint8_t>(at - t.bytes[b]);
    }
    return t;
}

template <auto Plan, size_t Args>
inline constexpr byte_lines lines_of_bytes = build_byte_lines<Plan, Args>();

// The call's text stored at `at`, laid out or looked up whole.
template <auto Plan, size_t Args>
inline uint8_t* emit(uint8_t* at, const unsigned* values)
{
    if constexpr (looks_up_lines<Plan, Args>) {
        bool one_byte = values[0] < 256;
        for (size_t i = 1; i < Args; ++i)
            one_byte = one_byte && values[i] == values[0];
        if (one_byte) {
            const byte_lines& lines = lines_of_bytes<Plan, Args>;
            std::memcpy(at, lines.bytes[values[0]], line_slot); // the buffer has room past the call
            return at + lines.length[values[0]];
        }
    }
    emit_pieces<Plan>(at, values, std::make_index_sequence<Plan.pieces>{});
    return at;
}

} // namespace console_detail

// console_print<"0x%04x (%c)">(value, value): formats and prints, with the
// same result as console_vprint. A laid-out format that fits in the block
// goes in as straight-line code; anything else takes the general way.
template <format_text Format, typename... Args>
int console_print(Args... args)
{
    static constexpr print_format<sizeof...(Args)> plan(Format.chars);
    const unsigned values[sizeof...(Args) + 1] = {static_cast<unsigned>(args)...};
    if constexpr (plan.laid_out) {
        using namespace console_detail;
        // The state is read before the bytes are stored (stores through a
        // byte pointer may alias anything), and stored after the two ways
        // meet, so that the next call has it in registers.
        uint8_t* const start = fast.end;
        const size_t fill = fast.fill + plan.characters;
        after_block b{static_cast<int>(plan.characters), fill, emit<plan, sizeof...(Args)>(start, values)};
        if (fill >= block_size) [[unlikely]] {
            // The arguments again, in memory here only: values, which the
            // straight-line code reads, stays in registers.
            const unsigned slow_values[sizeof...(Args) + 1] = {static_cast<unsigned>(args)...};
            b = print_slow(Format.chars, slow_values, sizeof...(Args), start, b.end, fill, plan.characters);
        }
        fast.fill = b.fill;
        fast.end = b.end;
        return b.printed;
    } else {
        return console_vprint(Format.chars, sizeof...(Args) > 0 ? values : nullptr, sizeof...(Args));
    }
}

// Writes out what is still buffered, as the normal process end does. True
// when no output was lost over the whole run.
bool console_end();

// Whether a write of standard output has failed; from then on nothing more
// is written, so that what went out stays as it went.
inline bool console_failed() { return console_detail::write_failed; }

// The errno of the first write that failed, 0 if none did.
int console_error();

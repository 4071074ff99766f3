// Formatted text on standard output with text-mode line ends: each call shown
// at once on a terminal, 512-character blocks to a file or pipe.
#pragma once

#include <cstddef>
#include <cstdint>

// Takes the kind of the standard handles, with nothing yet written; called
// once at start.
void console_start();

// One piece of a format: literal text, or a conversion. The conversions are
// %04x (the low 16 bits in lowercase hexadecimal, zero-padded to the width),
// %c (one byte, unchanged) and %% (a '%').
enum class segment_kind : uint8_t { literal, hex, character };

struct print_segment {
    segment_kind kind;
    bool zero_pad;   // hex
    uint8_t width;   // hex: digits to pad to
    uint16_t offset; // literal: where it starts in the format
    uint16_t length; // literal: how many characters
};

constexpr size_t max_hex_width = 64;

// The segment that starts at format[at], with at moved past it.
constexpr print_segment next_segment(const char* format, size_t& at)
{
    print_segment s{segment_kind::literal, false, 0, static_cast<uint16_t>(at), 0};
    if (format[at] == '%') {
        size_t spec = at + 1;
        if (format[spec] == '0') {
            s.zero_pad = true;
            ++spec;
        }
        size_t width = 0;
        while (format[spec] >= '0' && format[spec] <= '9') {
            width = width * 10 + static_cast<size_t>(format[spec] - '0');
            width = width > max_hex_width ? max_hex_width : width;
            ++spec;
        }
        if (format[spec] == 'x' || format[spec] == 'c') {
            s.kind = format[spec] == 'x' ? segment_kind::hex : segment_kind::character;
            s.width = static_cast<uint8_t>(width);
            at = spec + 1;
            return s;
        }
        // "%%" is a '%'; a '%' that starts no conversion stands for itself
        s.offset = static_cast<uint16_t>(format[at + 1] == '%' ? at + 1 : at);
        s.length = 1;
        at += format[at + 1] == '%' ? 2 : 1;
        return s;
    }
    while (format[at] != '\0' && format[at] != '%' && s.length < 0xffff) {
        ++s.length;
        ++at;
    }
    return s;
}

void format_does_not_match_its_arguments(); // not constexpr: a compile-time error when reached

// A format checked at compile time against the number of its arguments, and
// for a short one (every line keyhex prints but its banner) laid out ahead:
// its literal text as it goes on the wire, LF as CR LF, and one kind per
// piece, so that printing it needs no parsing and no search.
template <size_t Conversions>
struct print_format {
    static constexpr size_t max_pieces = 6;
    static constexpr size_t max_literal_bytes = 32;

    const char* text;
    bool laid_out;                      // false: too long, printed from text
    uint8_t pieces;
    segment_kind kind[max_pieces];
    uint8_t width[max_pieces];          // hex: digits to pad to, with zeros
    uint8_t wire_length[max_pieces];    // literal: its bytes in literal_bytes
    uint8_t characters[max_pieces];     // literal: its characters
    uint8_t most_characters;            // that one call can produce
    uint8_t literal_bytes[max_literal_bytes + 16]; // read 16 at a time

    consteval print_format(const char* format)
        : text(format), laid_out(true), pieces(0), kind{}, width{}, wire_length{}, characters{},
          most_characters(0), literal_bytes{}
    {
        size_t at = 0;
        size_t conversions = 0;
        size_t bytes = 0;
        size_t most = 0;
        while (format[at] != '\0') {
            const print_segment s = next_segment(format, at);
            if (s.kind != segment_kind::literal)
                ++conversions;
            if (pieces == max_pieces) {
                laid_out = false;
                continue;
            }
            kind[pieces] = s.kind;
            width[pieces] = s.zero_pad ? s.width : 0;
            if (s.kind == segment_kind::hex)
                most += s.width > 4 ? s.width : 4;
            if (s.kind == segment_kind::hex && !s.zero_pad && s.width > 1)
                laid_out = false; // space padding: rare, printed from text
            if (s.kind == segment_kind::character)
                most += 1;
            if (s.kind == segment_kind::literal) {
                size_t wire = 0;
                for (size_t i = 0; i < s.length && bytes + wire + 2 <= max_literal_bytes; ++i) {
                    if (format[s.offset + i] == '\n')
                        literal_bytes[bytes + wire++] = '\r';
                    literal_bytes[bytes + wire++] = static_cast<uint8_t>(format[s.offset + i]);
                }
                if (bytes + wire + 2 > max_literal_bytes || s.length > 16 || wire > 16)
                    laid_out = false;
                wire_length[pieces] = static_cast<uint8_t>(wire);
                characters[pieces] = static_cast<uint8_t>(s.length);
                bytes += wire;
                most += s.length;
            }
            ++pieces;
        }
        most_characters = static_cast<uint8_t>(most > 255 ? 255 : most);
        if (most > 255)
            laid_out = false;
        if (conversions != Conversions)
            format_does_not_match_its_arguments();
    }
};

// Prints a format laid out ahead; the result is the number of characters
// produced (the CRs added for line ends not counted), or -1 when a block
// could not be written while the call was storing its characters.
template <size_t N>
int console_print_laid_out(const print_format<N>& format, const unsigned* args);

// Prints a format known only at run time, with the same result.
int console_vprint(const char* format, const unsigned* args, size_t arg_count);

// A format text as a template argument, so that it is laid out once, at
// compile time, and kept in read-only memory.
template <size_t N>
struct format_text {
    char chars[N];
    consteval format_text(const char (&text)[N]) : chars{}
    {
        for (size_t i = 0; i < N; ++i)
            chars[i] = text[i];
    }
};

// console_print<"0x%04x (%c)">(value, value): formats and prints.
template <format_text Format, typename... Args>
int console_print(Args... args)
{
    static constexpr print_format<sizeof...(Args)> laid_out_format(Format.chars);
    const unsigned values[sizeof...(Args) + 1] = {static_cast<unsigned>(args)...};
    if constexpr (!laid_out_format.laid_out)
        return console_vprint(Format.chars, values, sizeof...(Args));
    else
        return console_print_laid_out(laid_out_format, values);
}

// Writes out what is still buffered, as the normal process end does. True
// when no output was lost over the whole run.
bool console_end();

// The errno of the first write that failed, 0 if none did.
int console_error();

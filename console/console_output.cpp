// Standard output as a stream with a 512-character buffer: emptied at the end
// of every call on a terminal, in full blocks otherwise, LF written as CR LF.
#include "console_output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "../platform/dos.h"

namespace {

constexpr HFILE stdout_handle = 1;
constexpr size_t block_size = 512;

// The buffer holds its characters as they will be written, each LF already
// as CR LF; fill counts the characters, which is what makes a block.
uint8_t wire[2 * block_size + 16]; // 16 to spare: literals are copied 16 bytes at a time

struct output_stream {
    bool attached;  // a buffer is attached
    bool temporary; // and it is the temporary one
    size_t fill;    // characters held
    size_t wire_len; // bytes they take on the wire
    bool error;
    int error_code; // errno of the first failed write
};
output_stream out;

uint16_t handle_type[3] = {HANDTYPE_FILE, HANDTYPE_FILE, HANDTYPE_FILE};

bool stdout_is_device() { return handle_type[stdout_handle] == HANDTYPE_DEVICE; }

// Hands the buffered bytes to the handle. False, and the error flag set, when
// not all of them went.
bool write_out()
{
    const size_t n = out.wire_len;
    out.fill = 0;
    out.wire_len = 0;
    if (n == 0)
        return true;
    uint16_t written = 0;
    const uint16_t rc = DosWrite(stdout_handle, wire, static_cast<uint16_t>(n), &written);
    if (rc == 0 && written == n)
        return true;
    if (!out.error)
        out.error_code = rc != 0 ? rc : EIO;
    out.error = true;
    return false;
}

constexpr char hex_digits[] = "0123456789abcdef";

// Where the characters of one call go: straight into the buffer as they will
// be written, the buffer written out each time it holds a full block.
struct cursor {
    uint8_t* at;
    size_t fill;
    bool ok;
};

void store_one(cursor& c, char ch)
{
    if (ch == '\n')
        *c.at++ = '\r';
    *c.at++ = static_cast<uint8_t>(ch);
    if (++c.fill == block_size) {
        out.wire_len = static_cast<size_t>(c.at - wire);
        out.fill = block_size;
        c.ok = write_out();
        c.at = wire;
        c.fill = 0;
    }
}

// Stores n characters; most often they fit in the block, and go in without a
// check for its end.
void store(cursor& c, const char* text, size_t n)
{
    if (c.fill + n < block_size) {
        uint8_t* at = c.at;
        for (size_t i = 0; i < n; ++i) {
            if (text[i] == '\n')
                *at++ = '\r';
            *at++ = static_cast<uint8_t>(text[i]);
        }
        c.at = at;
        c.fill += n;
        return;
    }
    for (size_t i = 0; i < n && c.ok; ++i)
        store_one(c, text[i]);
}

// The low 16 bits in lowercase hexadecimal, padded to width.
size_t render_hex(unsigned value, const print_segment& s, char* text)
{
    const unsigned v = value & 0xffffU;
    size_t digits = 1;
    while (digits < 4 && (v >> (4 * digits)) != 0)
        ++digits;
    size_t n = 0;
    for (size_t pad = digits; pad < s.width; ++pad)
        text[n++] = s.zero_pad ? '0' : ' ';
    for (size_t d = digits; d > 0; --d)
        text[n++] = hex_digits[(v >> (4 * (d - 1))) & 0xfU];
    return n;
}

void attach()
{
    if (!out.attached) {
        out.attached = true;
        out.temporary = true;
        out.fill = 0;
        out.wire_len = 0;
    }
}

// Stores one segment; false when a block could not be written.
size_t print_segment_to(cursor& c, const char* text, const print_segment& s, const unsigned* args, size_t arg_count,
                        size_t& next_arg)
{
    switch (s.kind) {
    case segment_kind::literal:
        store(c, text + s.offset, s.length);
        return s.length;
    case segment_kind::hex: {
        char digits[max_hex_width + 4];
        const size_t n = render_hex(next_arg < arg_count ? args[next_arg] : 0, s, digits);
        ++next_arg;
        store(c, digits, n);
        return n;
    }
    case segment_kind::character:
        store_one(c, static_cast<char>((next_arg < arg_count ? args[next_arg] : 0) & 0xffU));
        ++next_arg;
        return 1;
    }
    return 0;
}

int finish(cursor& c, size_t produced)
{
    out.wire_len = static_cast<size_t>(c.at - wire);
    out.fill = c.fill;
    if (out.temporary && stdout_is_device()) {
        // A terminal shows the whole call before it returns.
        write_out();
        out.attached = false;
        out.temporary = false;
    }
    return c.ok ? static_cast<int>(produced) : -1;
}

} // namespace

void console_start()
{
    out = output_stream{};
    for (HFILE h = 0; h < 3; ++h) {
        uint16_t type = HANDTYPE_FILE;
        uint16_t attr = 0;
        if (DosQHandType(h, &type, &attr) != 0)
            type = HANDTYPE_FILE; // a failing query counts as a file
        handle_type[h] = type;
    }
}

template <size_t N>
int console_print_laid_out(const print_format<N>& format, const unsigned* args)
{
    attach();
    if (stdout_is_device() || out.fill + format.most_characters >= block_size) {
        // The call may fill the block, or must be shown at once: the careful way.
        return console_vprint(format.text, args, N);
    }
    uint8_t* at = wire + out.wire_len;
    const uint8_t* literal = format.literal_bytes;
    size_t produced = 0;
    size_t next_arg = 0;
    for (size_t i = 0; i < format.pieces; ++i) {
        switch (format.kind[i]) {
        case segment_kind::literal:
            std::memcpy(at, literal, 16); // a literal is at most 16 bytes, with 16 to spare after it
            at += format.wire_length[i];
            literal += format.wire_length[i];
            produced += format.characters[i];
            break;
        case segment_kind::hex: {
            const unsigned v = args[next_arg++] & 0xffffU;
            size_t digits = 1;
            while (digits < 4 && (v >> (4 * digits)) != 0)
                ++digits;
            for (size_t pad = digits; pad < format.width[i]; ++pad, ++produced)
                *at++ = '0';
            for (size_t d = digits; d > 0; --d, ++produced)
                *at++ = static_cast<uint8_t>(hex_digits[(v >> (4 * (d - 1))) & 0xfU]);
            break;
        }
        case segment_kind::character: {
            const auto c = static_cast<uint8_t>(args[next_arg++] & 0xffU);
            if (c == '\n')
                *at++ = '\r';
            *at++ = c;
            ++produced;
            break;
        }
        }
    }
    out.wire_len = static_cast<size_t>(at - wire);
    out.fill += produced;
    return static_cast<int>(produced);
}

// The formats of the key display; any other instantiates here as well.
template int console_print_laid_out(const print_format<0>&, const unsigned*);
template int console_print_laid_out(const print_format<1>&, const unsigned*);
template int console_print_laid_out(const print_format<2>&, const unsigned*);

int console_vprint(const char* format, const unsigned* args, size_t arg_count)
{
    attach();
    cursor c{wire + out.wire_len, out.fill, true};
    size_t produced = 0;
    size_t next_arg = 0;
    for (size_t at = 0; format[at] != '\0' && c.ok;)
        produced += print_segment_to(c, format, next_segment(format, at), args, arg_count, next_arg);
    return finish(c, produced);
}

bool console_end()
{
    if (out.attached && out.fill > 0)
        write_out();
    return !out.error;
}

int console_error() { return out.error_code; }

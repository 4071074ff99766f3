// Standard output as a stream with a 512-character buffer: emptied at the end
// of every call on a terminal, in full blocks otherwise, LF written as CR LF.
#include "console_output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "../platform/dos.h"

namespace console_detail {
// The buffer holds its characters as they will be written, each LF already
// as CR LF; fast.fill counts the characters, which is what makes a block.
uint8_t wire[wire_size];
fast_state fast;
bool write_failed = false;
} // namespace console_detail

using console_detail::block_size;
using console_detail::fast;
using console_detail::wire;

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

constexpr HFILE stdout_handle = 1;

struct output_stream {
    bool attached;  // a buffer is attached
    bool temporary; // and it is the temporary one
    bool device;    // standard output is a device: each call is shown at once
    int error_code; // errno of the first failed write (console_detail::write_failed is its flag)
};
output_stream out;

void attach()
{
    if (!out.attached) {
        out.attached = true;
        out.temporary = true;
        fast.fill = 0;
        fast.end = wire;
    }
}

void detach()
{
    out.attached = false;
    out.temporary = false;
    fast.fill = console_detail::no_block;
    fast.end = wire;
}

// Hands the first n bytes of the buffer to the handle. False, and the error
// flag set, when not all of them went.
bool write_wire(size_t n)
{
    if (n == 0)
        return true;
    if (console_detail::write_failed)
        return false; // past a lost block, more would leave a gap in the output
    uint16_t written = 0;
    const uint16_t rc = DosWrite(stdout_handle, wire, static_cast<uint16_t>(n), &written);
    if (rc == 0 && written == n)
        return true;
    out.error_code = rc != 0 ? rc : EIO;
    console_detail::write_failed = true;
    return false;
}

// Hands on everything buffered, and empties the buffer.
bool write_out()
{
    const auto n = static_cast<size_t>(fast.end - wire);
    fast.fill = 0;
    fast.end = wire;
    return write_wire(n);
}

// Where the characters of one call go: straight into the buffer as they will
// be written, the buffer written out each time it holds a full block.
struct cursor {
    uint8_t* at;
    size_t fill;
    bool ok;
};

void store(cursor& c, char ch)
{
    if (ch == '\n')
        *c.at++ = '\r';
    *c.at++ = static_cast<uint8_t>(ch);
    if (++c.fill == block_size) {
        fast.end = c.at;
        fast.fill = block_size;
        c.ok = write_out();
        c.at = wire;
        c.fill = 0;
    }
}

// The call's characters kept, and on a terminal shown before it returns.
int end_call(const cursor& c, size_t produced)
{
    fast.end = c.at;
    fast.fill = c.fill;
    if (out.temporary && out.device) {
        write_out();
        detach();
    }
    return c.ok ? static_cast<int>(produced) : -1;
}

// The low 16 bits in lowercase hexadecimal, padded to the segment's width.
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

} // namespace

void console_start()
{
    out = output_stream{};
    console_detail::write_failed = false;
    fast = console_detail::fast_state{console_detail::no_block, wire};
    // Standard output's kind, taken once: a device shows each call at once.
    uint16_t type = HANDTYPE_FILE;
    uint16_t attr = 0;
    if (DosQHandType(stdout_handle, &type, &attr) != 0)
        type = HANDTYPE_FILE; // a failing query counts as a file
    out.device = type == HANDTYPE_DEVICE;
}

void console_show_each_call()
{
    console_end(); // what is held goes first
    out.device = true;
}

int console_detail::put_filling(const wire_text& t)
{
    if (fast.fill >= no_block) {
        // Its characters: the wire less the CR added before each LF.
        char text[wire_copy];
        size_t n = 0;
        for (size_t i = 0; i < t.wire_length; ++i)
            if (!(t.wire[i] == '\r' && i + 1 < t.wire_length && t.wire[i + 1] == '\n'))
                text[n++] = static_cast<char>(t.wire[i]);
        return console_text(text, n);
    }
    // The text copied after what is held, and the block written: the
    // characters before it and as many of its own as make up the block. On
    // the wire a CR just before an LF is the one added for it: a CR of the
    // text itself before an LF would stand as CR CR LF.
    uint8_t* at = fast.end;
    std::memcpy(at, t.wire, wire_copy);
    uint8_t* const end = at + t.wire_length;
    for (size_t need = block_size - fast.fill; need > 0; ++at)
        if (!(at[0] == '\r' && at + 1 < end && at[1] == '\n'))
            --need;
    const size_t rest = static_cast<size_t>(end - at);
    const size_t fill = fast.fill + t.text_length - block_size;
    if (!write_wire(static_cast<size_t>(at - wire))) {
        fast.fill = 0;
        fast.end = wire;
        return -1; // the rest of the text is given up, as when storing it the general way
    }
    // The rest is less than one text, past a block: the two never overlap.
    static_assert(block_size >= wire_copy);
    std::memcpy(wire, at, wire_copy);
    fast.fill = fill;
    fast.end = wire + rest;
    return t.text_length;
}

int console_vprint(const char* format, const unsigned* args, size_t arg_count)
{
    attach();
    cursor c{fast.end, fast.fill, true};
    size_t produced = 0;
    size_t next_arg = 0;
    for (size_t at = 0; format[at] != '\0' && c.ok;) {
        const print_segment s = next_segment(format, at);
        const unsigned arg = next_arg < arg_count ? args[next_arg] : 0;
        switch (s.kind) {
        case segment_kind::literal:
            for (size_t i = 0; i < s.length && c.ok; ++i, ++produced)
                store(c, format[s.offset + i]);
            break;
        case segment_kind::hex: {
            ++next_arg;
            char text[max_hex_width + 4];
            const size_t n = render_hex(arg, s, text);
            for (size_t i = 0; i < n && c.ok; ++i, ++produced)
                store(c, text[i]);
            break;
        }
        case segment_kind::character:
            ++next_arg;
            ++produced;
            store(c, static_cast<char>(arg & 0xffU));
            break;
        }
    }
    return end_call(c, produced);
}

int console_text(const char* text, size_t n)
{
    attach();
    cursor c{fast.end, fast.fill, true};
    size_t produced = 0;
    for (; produced < n && c.ok; ++produced)
        store(c, text[produced]);
    return end_call(c, produced);
}

bool console_end()
{
    if (out.attached && fast.fill > 0)
        write_out();
    return !console_detail::write_failed;
}

int console_error() { return out.error_code; }

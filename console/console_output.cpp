// Standard output as a stream with a 512-byte buffer: emptied at the end of
// every call on a terminal, in full blocks otherwise, LF written as CR LF.
#include "console_output.h"

#include <cerrno>
#include <cstdint>

#include "../platform/dos.h"

namespace {

constexpr HFILE stdout_handle = 1;
constexpr size_t temp_buffer_size = 512;

uint8_t temp_buffer[temp_buffer_size];

struct output_stream {
    bool attached;  // a buffer is attached
    bool temporary; // and it is the temporary one
    size_t fill;
    bool error;
    int error_code; // errno of the first failed write
};
output_stream out;

uint16_t handle_type[3] = {HANDTYPE_FILE, HANDTYPE_FILE, HANDTYPE_FILE};

bool stdout_is_device() { return handle_type[stdout_handle] == HANDTYPE_DEVICE; }

// Hands the buffered bytes to the handle, each LF as CR LF. False, and the
// error flag set, when not all of them went.
bool write_out()
{
    uint8_t wire[2 * temp_buffer_size];
    size_t n = 0;
    for (size_t i = 0; i < out.fill; ++i) {
        if (temp_buffer[i] == '\n')
            wire[n++] = '\r';
        wire[n++] = temp_buffer[i];
    }
    out.fill = 0;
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

bool put(uint8_t c)
{
    temp_buffer[out.fill++] = c;
    return out.fill < temp_buffer_size || write_out();
}

// %[0][width]x: lowercase hexadecimal of the argument's low 16 bits.
bool put_hex(unsigned value, size_t width, bool zero_pad, int* produced)
{
    char digits[4];
    size_t n = 0;
    unsigned v = value & 0xffffU;
    do {
        digits[n++] = "0123456789abcdef"[v & 0xfU];
        v >>= 4;
    } while (v != 0);
    for (size_t pad = n; pad < width; ++pad, ++*produced)
        if (!put(zero_pad ? '0' : ' '))
            return false;
    while (n > 0) {
        ++*produced;
        if (!put(static_cast<uint8_t>(digits[--n])))
            return false;
    }
    return true;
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

int console_vprint(const char* format, const unsigned* args, size_t count)
{
    if (!out.attached) {
        out.attached = true;
        out.temporary = true;
        out.fill = 0;
    }

    int produced = 0;
    size_t next_arg = 0;
    bool ok = true;
    for (const char* f = format; ok && *f != '\0'; ++f) {
        if (*f != '%') {
            ++produced;
            ok = put(static_cast<uint8_t>(*f));
            continue;
        }
        const char* spec = f + 1;
        bool zero_pad = false;
        size_t width = 0;
        if (*spec == '0') {
            zero_pad = true;
            ++spec;
        }
        while (*spec >= '0' && *spec <= '9')
            width = width * 10 + static_cast<size_t>(*spec++ - '0');
        const unsigned arg = next_arg < count ? args[next_arg] : 0;
        switch (*spec) {
        case 'x':
            ++next_arg;
            ok = put_hex(arg, width, zero_pad, &produced);
            f = spec;
            break;
        case 'c':
            ++next_arg;
            ++produced;
            ok = put(static_cast<uint8_t>(arg & 0xffU));
            f = spec;
            break;
        case '%':
            ++produced;
            ok = put('%');
            f = spec;
            break;
        default: // not a conversion: the '%' stands as it is
            ++produced;
            ok = put('%');
            break;
        }
    }

    if (out.temporary && stdout_is_device()) {
        // A terminal shows the whole call before it returns.
        write_out();
        out.attached = false;
        out.temporary = false;
    }
    return ok ? produced : -1;
}

bool console_end()
{
    if (out.attached && out.fill > 0)
        write_out();
    return !out.error;
}

int console_error() { return out.error_code; }

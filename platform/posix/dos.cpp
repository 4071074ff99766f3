// Base services on POSIX: write(2) carried on to the end, fstat(2) for the
// kind of a handle, and the one way the process ends normally. A UTF-8
// terminal is drawn on as a PC screen would draw the bytes: code page 437.
#include "../dos.h"

#include <cerrno>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../pc_keys/cp437.h"
#include "charset.h"
#include "terminal.h"

namespace {

// Whether each standard handle is a UTF-8 terminal, which is drawn on as a
// PC screen: found at its first write.
enum class drawing : uint8_t { unknown, cp437, bytes };
drawing draws[3];

bool draws_cp437(HFILE hf)
{
    if (hf >= std::size(draws))
        return false;
    if (draws[hf] == drawing::unknown)
        draws[hf] = isatty(hf) != 0 && charset_is_utf8(hf) ? drawing::cp437 : drawing::bytes;
    return draws[hf] == drawing::cp437;
}

// All n bytes to fd; *done says how many went. 0 or an errno.
int write_all(int fd, const uint8_t* at, size_t n, size_t* done)
{
    *done = 0;
    while (*done < n) {
        const ssize_t w = write(fd, at + *done, n - *done);
        if (w > 0) {
            *done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) { // left non-blocking
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, -1);
            continue;
        }
        return w < 0 ? errno : EIO;
    }
    return 0;
}

// The bytes drawn in UTF-8, a piece at a time; *done counts the bytes of
// the buffer whose drawing went out whole.
int write_drawn(int fd, const uint8_t* at, size_t n, size_t* done)
{
    constexpr size_t piece = 256;
    uint8_t drawn[3 * piece];
    *done = 0;
    while (*done < n) {
        const size_t take = n - *done < piece ? n - *done : piece;
        size_t len = 0;
        for (size_t i = 0; i < take; ++i)
            len += cp437_draw_utf8(at[*done + i], drawn + len);
        size_t went = 0;
        if (const int rc = write_all(fd, drawn, len, &went); rc != 0)
            return rc;
        *done += take;
    }
    return 0;
}

} // namespace

uint16_t DosWrite(HFILE hf, const void* buffer, uint16_t cb, uint16_t* written)
{
    const auto* at = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    const int rc = draws_cp437(hf) ? write_drawn(hf, at, cb, &done) : write_all(hf, at, cb, &done);
    *written = static_cast<uint16_t>(done);
    return static_cast<uint16_t>(rc);
}

uint16_t DosQHandType(HFILE hf, uint16_t* type, uint16_t* attr)
{
    *type = HANDTYPE_FILE;
    *attr = 0;
    struct stat st = {};
    if (fstat(hf, &st) != 0)
        return static_cast<uint16_t>(errno);
    // A device is one a person watches: a terminal. /dev/null and other
    // character devices take their output in blocks, like a file.
    if (isatty(hf) != 0)
        *type = HANDTYPE_DEVICE;
    else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        *type = HANDTYPE_PIPE;
    return 0;
}

void DosExit(uint16_t, uint16_t result)
{
    terminal_restore();
    _exit(result & 0xff);
}

// Base services on POSIX: write(2) carried on to the end, fstat(2) for the
// kind of a handle, and the one way the process ends normally.
#include "dos.h"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal.h"

uint16_t DosWrite(HFILE hf, const void* buffer, uint16_t cb, uint16_t* written)
{
    const auto* at = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < cb) {
        const ssize_t n = write(hf, at + done, cb - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) { // left non-blocking
            pollfd p{hf, POLLOUT, 0};
            poll(&p, 1, -1);
            continue;
        }
        *written = static_cast<uint16_t>(done);
        return static_cast<uint16_t>(n < 0 ? errno : EIO);
    }
    *written = static_cast<uint16_t>(done);
    return 0;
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

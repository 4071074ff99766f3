// The character set of the standard handles, from the locale and the
// terminal's IUTF8 flag.
#include "charset.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool locale_is_utf8()
{
    static const bool utf8 = [] {
        if (std::setlocale(LC_CTYPE, "") == nullptr)
            return false;
        const char* codeset = nl_langinfo(CODESET);
        return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }();
    return utf8;
}

} // namespace

bool charset_is_utf8(int fd)
{
    if (locale_is_utf8())
        return true;
    struct termios t;
    return isatty(fd) != 0 && tcgetattr(fd, &t) == 0 && (t.c_iflag & IUTF8) != 0;
}

// Which character set a terminal, pipe or file speaks: UTF-8, or plain bytes.
#pragma once

// True when the locale's codeset is UTF-8 (LC_CTYPE from the environment), or
// when fd is a terminal whose line discipline is set for UTF-8 (IUTF8).
// The locale is asked once.
bool charset_is_utf8(int fd);

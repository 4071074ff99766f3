// <windows.h> as the Windows layer includes it: lean, and with its HFILE (an
// int, for the 16-bit file calls) renamed, since the base services here keep
// their own HFILE for the standard handles.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define HFILE win32_HFILE
#include <windows.h>
#undef HFILE

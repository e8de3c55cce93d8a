// The one door to the Windows interfaces. Portable code includes this header only and calls
// Windows Sockets 1.1, GDI, Sleep and wsprintfA by their own names. On Windows they are the real
// ones; elsewhere our stand-in provides the same names over BSD sockets and memory device contexts.
#pragma once

#if defined(_WIN32)
#include "platform/windows/winapi.h"
#else
#include "platform/posix/winapi.h"
#endif

#include "platform/wait.h"

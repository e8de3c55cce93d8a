// Windows: the real system headers. Windows Sockets 1.1 brings windows.h with it.
#pragma once

#include <winsock.h>
#include <windows.h>

// Windows Sockets 1.1 names the values of shutdown only from version 2 on.
#ifndef SD_RECEIVE
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
#endif

// Exported names come from VBKEVU/VBKEVU.def, so nothing is marked in the source.
#define KEVU_EXPORT

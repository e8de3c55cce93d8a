// Kernel and USER calls of the stand-in.
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

void winapi::Sleep(DWORD dwMilliseconds)
{
    timespec ts;
    ts.tv_sec = dwMilliseconds / 1000;
    ts.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
}

winapi::DWORD winapi::GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

int winapi::wsprintfA(char* lpOut, const char* lpFmt, ...)
{
    // Windows writes at most 1024 characters and the NUL, and returns the count stored.
    const int cchMax = 1024;
    va_list args;
    va_start(args, lpFmt);
    const int cch = std::vsnprintf(lpOut, cchMax + 1, lpFmt, args);
    va_end(args);
    if (cch < 0) {
        lpOut[0] = '\0';
        return 0;
    }
    return cch > cchMax ? cchMax : cch;
}

void winapi::OutputDebugStringA(const char* lpOutputString) { std::fputs(lpOutputString, stderr); }

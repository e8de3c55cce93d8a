// Kernel and USER calls of the stand-in.
#include "platform/platform.h"
#include "platform/posix/test_seam.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

void winapi::Sleep(DWORD dwMilliseconds)
{
    winapi_seam::Called(winapi_seam::CALL_SLEEP, static_cast<long>(dwMilliseconds));
    if (winapi_seam::SleepSkipped())
        return;
    timespec ts;
    ts.tv_sec = dwMilliseconds / 1000;
    ts.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    // A signal can end nanosleep early; it then leaves the time still to go in its second
    // argument, so each further round sleeps only the rest. 1500 ms starts as 1 s and 500000000
    // ns.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

winapi::DWORD winapi::GetTickCount()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Summed in 64 bits and cut to 32 only at the end, which gives the wrap: 5 s and 250000000 ns
    // read as 5250. The monotonic clock keeps changes of the system's date out of the count.
    return static_cast<DWORD>(static_cast<unsigned long long>(ts.tv_sec) * 1000u +
                              static_cast<unsigned long long>(ts.tv_nsec) / 1000000u +
                              winapi_seam::MsTickCountAdvanced());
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
    // vsnprintf returns the length the whole text would have had, so a text of 1500 characters,
    // cut while writing, is reported as 1024.
    return cch > cchMax ? cchMax : cch;
}

void winapi::OutputDebugStringA(const char* lpOutputString) { std::fputs(lpOutputString, stderr); }

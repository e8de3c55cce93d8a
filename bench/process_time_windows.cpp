/*
 * Adds the kernel and user times that GetProcessTimes reports for the current process, and gives 0
 * when that call fails.
 */
#include "bench/process_time.h"

#include "platform/platform.h"

static double SecondsOf(const FILETIME& ft)
{
    // In units of 100 ns.
    return static_cast<double>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / 1e7;
}

double ProcessSeconds()
{
    FILETIME ftCreated, ftExited, ftKernel, ftUser;
    if (!GetProcessTimes(GetCurrentProcess(), &ftCreated, &ftExited, &ftKernel, &ftUser))
        return 0;
    return SecondsOf(ftKernel) + SecondsOf(ftUser);
}

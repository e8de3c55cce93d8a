#include "tests/open_handles.h"

#include <windows.h>

namespace {

// Handle values are multiples of 4, and a freed value is given out again before any higher one:
// past this many values in a row that name nothing, no handle is open.
const UINT_PTR C_UNUSED_VALUES_TO_STOP = 4096;

// This process's open handles, found by asking after each handle value in turn. Only the
// process's own handles are asked after: Wine's server can crash while it lists the handles of
// every process as other processes start and end.
int CountByAskingEachValue()
{
    int cHandles = 0;
    UINT_PTR cUnused = 0;
    for (UINT_PTR uValue = 4; cUnused < C_UNUSED_VALUES_TO_STOP; uValue += 4) {
        DWORD dwFlags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(uValue), &dwFlags)) {
            ++cHandles;
            cUnused = 0;
        } else {
            ++cUnused;
        }
    }
    return cHandles;
}

} // namespace

int CountOpenHandles()
{
    DWORD cHandles = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &cHandles))
        return -1;
    // No live process holds no handle at all: a count of 0 means the system does not keep it, as
    // Wine does not.
    return cHandles != 0 ? static_cast<int>(cHandles) : CountByAskingEachValue();
}

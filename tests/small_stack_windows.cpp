/*
 * Runs a function on a new thread with the given stack reservation and returns once that thread
 * has ended.
 */
#include "tests/small_stack.h"

#include "platform/platform.h"

namespace {

struct THREAD_START {
    void (*pfn)(void*);
    void* pv;
};

DWORD WINAPI Run(LPVOID pvStart)
{
    const THREAD_START* pStart = static_cast<const THREAD_START*>(pvStart);
    pStart->pfn(pStart->pv);
    return 0;
}

} // namespace

bool RunOnSmallStack(void (*pfn)(void*), void* pv, size_t cbStack)
{
    // The thread reads this local through a pointer, so the endless wait below must come before
    // the return.
    THREAD_START start = {pfn, pv};
    // The size reserved for the stack, not only the part first committed.
    const HANDLE hThread = CreateThread(NULL, cbStack, Run, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (hThread == NULL)
        return false;
    const bool bJoined = WaitForSingleObject(hThread, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(hThread);
    return bJoined;
}

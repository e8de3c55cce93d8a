/*
 * Runs a function on a new thread with a stack of the given size and returns once that thread has
 * ended.
 */
#include "tests/small_stack.h"

#include <pthread.h>

namespace {

struct THREAD_START {
    void (*pfn)(void*);
    void* pv;
};

void* Run(void* pvStart)
{
    const THREAD_START* pStart = static_cast<const THREAD_START*>(pvStart);
    pStart->pfn(pStart->pv);
    return nullptr;
}

} // namespace

bool RunOnSmallStack(void (*pfn)(void*), void* pv, size_t cbStack)
{
    // The thread reads this record through a pointer, which stays valid because the function joins
    // before it returns.
    THREAD_START start = {pfn, pv};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t thread;
    // No thread is created when the size is refused.
    const bool bStarted = pthread_attr_setstacksize(&attr, cbStack) == 0 && pthread_create(&thread, &attr, Run, &start) == 0;
    pthread_attr_destroy(&attr);
    return bStarted && pthread_join(thread, nullptr) == 0;
}

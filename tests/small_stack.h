// A thread with a small stack of its own, as some C libraries give their threads, to show that the
// library's calls fit in it. One implementation per system, chosen by the build.
#pragma once

#include <cstddef>

// Runs pfn(pv) on a new thread whose stack is cbStack bytes, and waits for it; false when no such
// thread could be made.
bool RunOnSmallStack(void (*pfn)(void*), void* pv, size_t cbStack);

// Calls a function from assembly and reports how the stack pointer moved, as the machine sees it:
// a stdcall callee removes its arguments, so the stack pointer after the return equals the one
// before the arguments were pushed. i386 only.
#pragma once

#include "tests/win32/export_calls.h"

#include <windows.h>

#include <vector>

struct ProbedCall {
    // The whole of EAX after the call.
    DWORD dwEax;
    // The stack pointer after the return minus the one before the pushes, in bytes.
    long cbStackMoved;
};

// Pushes the 32-bit arguments, the last first, and calls pfn.
ProbedCall ProbeCall(void (*pfn)(), const std::vector<DWORD>& args);
ProbedCall ProbeCall(const ExportCall& call);

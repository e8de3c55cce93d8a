// Calls a function from assembly with its first four arguments in RCX, RDX, R8 and R9, as the x64
// convention passes them, and reports the whole of RAX after the return. x64 only.
#pragma once

#include "tests/win32/export_calls.h"

#include <windows.h>

struct ProbedCall {
    DWORD64 qwRax;
};

// Loads the four registers and calls pfn.
ProbedCall ProbeCall(void (*pfn)(), const DWORD64 (&aqwRegisters)[4]);
// The call's arguments in their registers, the registers it does not use holding junk.
ProbedCall ProbeCall(const ExportCall& call);

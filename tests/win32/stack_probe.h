// Calls a function from assembly and reports how the stack pointer moved, as the machine sees it:
// a stdcall callee removes its arguments, so the stack pointer after the return equals the one
// before the arguments were pushed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

struct ProbedCall {
    // The whole of EAX after the call.
    DWORD dwEax;
    // The stack pointer after the return minus the one before the pushes, in bytes.
    long cbStackMoved;
};

// Pushes the 32-bit arguments, the last first, and calls pfn.
ProbedCall ProbeCall(void (*pfn)(), const std::vector<DWORD>& args);

inline DWORD ToArgument(int n)
{
    return static_cast<DWORD>(n);
}

template <typename T>
DWORD ToArgument(T* p)
{
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p));
}

// Calls through the exact stdcall pointer type: each argument is first converted to its
// parameter's type, so a call that does not match the declaration does not compile.
template <typename R, typename... Params, typename... Args>
ProbedCall ProbeStdcall(R(__stdcall* pfn)(Params...), Args... args)
{
    return ProbeCall(reinterpret_cast<void (*)()>(pfn), {ToArgument(static_cast<Params>(args))...});
}

// One session of calls through every export of VBKEVU.dll, loaded by name, against a scripted
// device: the calls in order with the result each must give, as data that a probe of the
// machine's calling convention makes (stack_probe.h on i386, register_probe.h on x64). The
// caller's buffers and texts lie in memory of their own, above 4 GiB where pointers are 64 bits.
#pragma once

#include "VBKEVU/VBKEVU.h"
#include "tests/scripted_peer.h"
#include "tests/win32/vbkevu_dll.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// One argument in the machine word that carries it, of which the caller defines the low
// cbDefined bytes; the rest may hold anything.
struct CallArgument {
    DWORD_PTR dwValue;
    int cbDefined;
};

// A Visual Basic Integer passed by value where the library takes an int and reads only its low
// 16 bits (the flag of KEVU_Connect): Visual Basic defines only those.
struct VbInteger {
    short n;
};

inline CallArgument ToCallArgument(int n)
{
    return CallArgument{static_cast<DWORD>(n), sizeof n};
}

template <typename T>
CallArgument ToCallArgument(T* p)
{
    return CallArgument{reinterpret_cast<DWORD_PTR>(p), sizeof p};
}

// The argument converted to its parameter's type first, so that a call that does not match the
// declaration does not compile.
template <typename Param, typename Arg>
CallArgument ToParameter(Arg arg)
{
    return ToCallArgument(static_cast<Param>(arg));
}

template <>
inline CallArgument ToParameter<int, VbInteger>(VbInteger arg)
{
    return CallArgument{static_cast<WORD>(arg.n), sizeof arg.n};
}

// What a probe puts in the bytes of an argument's word that the caller leaves undefined: a
// callee that read them would read this.
const DWORD64 JUNK = 0xA5A5A5A5A5A5A5A5ull;

// The machine word of an argument: its defined bytes, with junk above them.
inline DWORD_PTR WordOf(const CallArgument& arg)
{
    if (arg.cbDefined >= static_cast<int>(sizeof(DWORD_PTR)))
        return arg.dwValue;
    const DWORD_PTR dwDefined = (static_cast<DWORD_PTR>(1) << (8 * arg.cbDefined)) - 1;
    return (static_cast<DWORD_PTR>(JUNK) & ~dwDefined) | (arg.dwValue & dwDefined);
}

enum CallResult { RESULT_TRUE, RESULT_FALSE, NO_RESULT };

struct ExportCall {
    const char* szWhat;
    void (*pfn)();
    std::vector<CallArgument> args;
    CallResult result;
};

// A call through the export's exact pointer type, each argument made for its parameter.
template <typename R, typename... Params, typename... Args>
ExportCall MakeCall(const char* szWhat, CallResult result, R(KEVUAPI* pfn)(Params...), Args... args)
{
    return ExportCall{szWhat, reinterpret_cast<void (*)()>(pfn), {ToParameter<Params>(args)...}, result};
}

// The caller's side of the session, laid out in one allocation.
struct CallerMemory;

class DllCalls : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The session's calls, to be made in this order.
    std::vector<ExportCall> Calls() const;
    // What the session must leave in the caller's buffers and what the device must have seen.
    void ExpectTheSessionsEffects() const;
    // The lowest address of the caller's buffers and texts.
    DWORD_PTR LowestCallerAddress() const;

private:
    CVbkevuDll m_dll;
    std::unique_ptr<CScriptedPeer> m_pTelemetry;
    std::unique_ptr<CScriptedPeer> m_pRcode;
    HDC m_hdc = NULL;
    CallerMemory* m_pMemory = nullptr;
};

// Each export called through its exact stdcall pointer type from a caller that loaded VBKEVU.dll
// by name: the callee removes its arguments, and Boolean results are 0xFFFF or 0 in the low
// 16 bits of EAX, the only bits a Visual Basic caller reads.
#include "tests/win32/export_calls.h"
#include "tests/win32/stack_probe.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

int __cdecl AddCdecl(int a, int b)
{
    return a + b;
}

int __stdcall AddStdcall(int a, int b)
{
    return a + b;
}

TEST(StackProbe, SeesWhoRemovesTheArguments)
{
    const ProbedCall cdeclCall = ProbeCall(reinterpret_cast<void (*)()>(&AddCdecl), {2, 3});
    EXPECT_EQ(5u, cdeclCall.dwEax);
    EXPECT_EQ(-8, cdeclCall.cbStackMoved) << "a cdecl callee leaves its two arguments to the caller";
    const ProbedCall stdcallCall = ProbeCall(reinterpret_cast<void (*)()>(&AddStdcall), {2, 3});
    EXPECT_EQ(5u, stdcallCall.dwEax);
    EXPECT_EQ(0, stdcallCall.cbStackMoved);
}

std::string Hex(DWORD dw)
{
    std::ostringstream stream;
    stream << "0x" << std::hex << std::setw(8) << std::setfill('0') << dw;
    return stream.str();
}

TEST_F(DllCalls, EveryExportRemovesItsArgumentsAndReturnsA16BitBoolean)
{
    for (const ExportCall& c : Calls()) {
        SCOPED_TRACE(c.szWhat);
        const ProbedCall probed = ProbeCall(c);
        EXPECT_EQ(0, probed.cbStackMoved) << "the callee removes its arguments";
        if (c.result != NO_RESULT) {
            EXPECT_EQ(c.result == RESULT_TRUE ? 0xFFFFu : 0u, probed.dwEax & 0xFFFF) << "EAX " << Hex(probed.dwEax);
        }
    }
    ExpectTheSessionsEffects();
}

} // namespace

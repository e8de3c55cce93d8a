// Each export called from a caller that loaded the 64-bit VBKEVU.dll by name, with its arguments as
// the x64 convention lets a caller pass them: pointers whole, every buffer and text above 4 GiB,
// each int in the low half of a register whose upper half is junk, and the Visual Basic Integer
// flag of KEVU_Connect in the low 16 bits of one. x64 has one calling
// convention, so what can go wrong at the boundary is a width: a pointer cut to 32 bits misses its
// buffer, an int read as 64 bits is junk, and a result other than 0xFFFF or 0 in the low 16 bits
// of RAX is not the Boolean that a Visual Basic Integer receives.
#include "tests/win32/export_calls.h"
#include "tests/win32/register_probe.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

DWORD64 WholeFirstArgument(DWORD64 qw)
{
    return qw;
}

int AddInts(int a, int b)
{
    return a + b;
}

TEST(RegisterProbe, PassesValuesWithJunkAboveThemAndPointersWhole)
{
    int n = 0;
    const DWORD64 aqwInt[4] = {WordOf(ToCallArgument(3)), 0, 0, 0};
    EXPECT_EQ((JUNK & ~0xFFFFFFFFull) | 3, ProbeCall(reinterpret_cast<void (*)()>(&WholeFirstArgument), aqwInt).qwRax)
        << "a callee that took 64 bits would see the junk";
    const DWORD64 aqwInteger[4] = {WordOf(ToParameter<int>(VbInteger{-2})), 0, 0, 0};
    EXPECT_EQ((JUNK & ~0xFFFFull) | 0xFFFE,
              ProbeCall(reinterpret_cast<void (*)()>(&WholeFirstArgument), aqwInteger).qwRax)
        << "a Visual Basic Integer defines 16 bits";
    const DWORD64 aqwPointer[4] = {WordOf(ToCallArgument(&n)), 0, 0, 0};
    EXPECT_EQ(reinterpret_cast<DWORD64>(&n),
              ProbeCall(reinterpret_cast<void (*)()>(&WholeFirstArgument), aqwPointer).qwRax);
    const DWORD64 aqwSum[4] = {WordOf(ToCallArgument(2)), WordOf(ToCallArgument(-5)), 0, 0};
    EXPECT_EQ(static_cast<DWORD>(-3), ProbeCall(reinterpret_cast<void (*)()>(&AddInts), aqwSum).qwRax & 0xFFFFFFFF)
        << "a callee that takes ints reads the low halves";
}

std::string Hex(DWORD64 qw)
{
    std::ostringstream stream;
    stream << "0x" << std::hex << std::setw(16) << std::setfill('0') << qw;
    return stream.str();
}

TEST_F(DllCalls, EveryExportTakesItsArgumentsAtTheirWidthsAndReturnsA16BitBoolean)
{
    ASSERT_GT(LowestCallerAddress(), 0xFFFFFFFFull) << "the caller's buffers lie above 4 GiB";
    for (const ExportCall& c : Calls()) {
        SCOPED_TRACE(c.szWhat);
        const ProbedCall probed = ProbeCall(c);
        if (c.result != NO_RESULT) {
            EXPECT_EQ(c.result == RESULT_TRUE ? 0xFFFFu : 0u, probed.qwRax & 0xFFFF) << "RAX " << Hex(probed.qwRax);
        }
    }
    ExpectTheSessionsEffects();
}

} // namespace

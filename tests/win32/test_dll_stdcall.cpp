// Each export called through its exact stdcall pointer type from a caller that loaded VBKEVU.dll
// by name: the callee removes its arguments, and Boolean results are 0xFFFF or 0 in the low
// 16 bits of EAX, the only bits a Visual Basic caller reads.
#include "tests/device_scripts.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"
#include "tests/win32/stack_probe.h"
#include "tests/win32/vbkevu_dll.h"

#include <gtest/gtest.h>

#include <functional>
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
    const ProbedCall stdcallCall = ProbeStdcall(&AddStdcall, 2, 3);
    EXPECT_EQ(5u, stdcallCall.dwEax);
    EXPECT_EQ(0, stdcallCall.cbStackMoved);
}

enum Result { RESULT_TRUE, RESULT_FALSE, NO_RESULT };

struct ExportCall {
    const char* szWhat;
    std::function<ProbedCall()> call;
    Result result;
};

std::string Hex(DWORD dw)
{
    std::ostringstream stream;
    stream << "0x" << std::hex << std::setw(8) << std::setfill('0') << dw;
    return stream.str();
}

TEST(DllStdcall, EveryExportRemovesItsArgumentsAndReturnsA16BitBoolean)
{
    CVbkevuDll dll;
    ASSERT_NE(static_cast<HMODULE>(NULL), dll.Handle());
    const auto pfnConnect = dll.Export<decltype(&KEVU_Connect)>("_KEVU_Connect@8");
    const auto pfnDisconnect = dll.Export<decltype(&KEVU_Disconnect)>("_KEVU_Disconnect@0");
    const auto pfnGetColorData = dll.Export<decltype(&KEVU_GetColorData)>("_KEVU_GetColorData@4");
    const auto pfnGetLargeImage = dll.Export<decltype(&KEVU_GetLargeImage)>("_KEVU_GetLargeImage@4");
    const auto pfnGetValue = dll.Export<decltype(&KEVU_GetValue)>("_KEVU_GetValue@8");
    const auto pfnPurgeReply = dll.Export<decltype(&KEVU_PurgeReply)>("_KEVU_PurgeReply@0");
    const auto pfnReceiveRcodeReply = dll.Export<decltype(&KEVU_ReceiveRcodeReply)>("_KEVU_ReceiveRcodeReply@8");
    const auto pfnRender = dll.Export<decltype(&KEVU_RenderMergedColorDetect)>("_KEVU_RenderMergedColorDetect@8");
    const auto pfnSendCommandString = dll.Export<decltype(&KEVU_SendCommandString)>("_KEVU_SendCommandString@4");
    ASSERT_TRUE(pfnConnect && pfnDisconnect && pfnGetColorData && pfnGetLargeImage && pfnGetValue && pfnPurgeReply &&
                pfnReceiveRcodeReply && pfnRender && pfnSendCommandString);

    // A frame of the right size with its magic word (0x05010010, least significant byte first).
    std::string sFrame(CB_LARGE_IMAGE, '\0');
    sFrame.replace(0, 4, std::string("\x10\x00\x01\x05", 4));
    CScriptedPeer telemetry(TELEMETRY_PORT,
                            Joined({GreetingScript(),
                                    {Expect("\x23"), Send(Reply(std::string(CB_COLOR_DATA, '\x01'))), Expect("\x24"),
                                     Send(Reply(sFrame)), Accept()},
                                    GreetingScript(Greeting(2, 50))}));
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Expect(Text("SET a 1")), Send(Text("ok"))},
                                            ValueScript("v", "5")}));

    const HDC hdc = CreateCompatibleDC(NULL);
    ASSERT_NE(static_cast<HDC>(NULL), hdc);
    unsigned char abMap[CB_COLOR_DATA];
    char achReply[4];
    char szValue[256];
    const BYTE* pbAddress = TestAddress();
    const ExportCall calls[] = {
        {"Connect both", [&] { return ProbeStdcall(pfnConnect, pbAddress, -1); }, RESULT_TRUE},
        {"PurgeReply", [&] { return ProbeStdcall(pfnPurgeReply); }, NO_RESULT},
        {"SendCommandString", [&] { return ProbeStdcall(pfnSendCommandString, "SET a 1"); }, RESULT_TRUE},
        {"ReceiveRcodeReply", [&] { return ProbeStdcall(pfnReceiveRcodeReply, achReply, 3); }, RESULT_TRUE},
        {"GetValue", [&] { return ProbeStdcall(pfnGetValue, "v", szValue); }, RESULT_TRUE},
        {"GetColorData", [&] { return ProbeStdcall(pfnGetColorData, abMap); }, RESULT_TRUE},
        {"RenderMergedColorDetect", [&] { return ProbeStdcall(pfnRender, abMap, hdc); }, RESULT_TRUE},
        {"GetLargeImage", [&] { return ProbeStdcall(pfnGetLargeImage, hdc); }, RESULT_TRUE},
        {"Disconnect", [&] { return ProbeStdcall(pfnDisconnect); }, NO_RESULT},
        {"SendCommandString, closed", [&] { return ProbeStdcall(pfnSendCommandString, "x"); }, RESULT_FALSE},
        {"GetValue, closed", [&] { return ProbeStdcall(pfnGetValue, "v", szValue); }, RESULT_FALSE},
        {"ReceiveRcodeReply, closed", [&] { return ProbeStdcall(pfnReceiveRcodeReply, achReply, 4); }, RESULT_FALSE},
        {"ReceiveRcodeReply, none", [&] { return ProbeStdcall(pfnReceiveRcodeReply, achReply, 0); }, RESULT_TRUE},
        {"GetColorData, closed", [&] { return ProbeStdcall(pfnGetColorData, abMap); }, RESULT_FALSE},
        {"GetLargeImage, closed", [&] { return ProbeStdcall(pfnGetLargeImage, hdc); }, RESULT_FALSE},
        {"Connect, greeting refused", [&] { return ProbeStdcall(pfnConnect, pbAddress, 0); }, RESULT_FALSE},
        {"Disconnect, closed", [&] { return ProbeStdcall(pfnDisconnect); }, NO_RESULT},
    };
    for (const ExportCall& c : calls) {
        SCOPED_TRACE(c.szWhat);
        const ProbedCall probed = c.call();
        EXPECT_EQ(0, probed.cbStackMoved) << "the callee removes its arguments";
        if (c.result != NO_RESULT) {
            EXPECT_EQ(c.result == RESULT_TRUE ? 0xFFFFu : 0u, probed.dwEax & 0xFFFF) << "EAX " << Hex(probed.dwEax);
        }
    }
    EXPECT_EQ(std::string("ok\0", 3), std::string(achReply, 3));
    EXPECT_EQ("5" + std::string(255, ' '), std::string(szValue, sizeof szValue));
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
    DeleteDC(hdc);
}

} // namespace

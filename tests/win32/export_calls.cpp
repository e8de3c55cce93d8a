/*
 * Prepares and describes one session of DLL calls against two scripted peers, one for each
 * channel. SetUp starts the peers and fills one block of caller memory, Calls lists the calls with
 * arguments pointing into that block, and ExpectTheSessionsEffects then checks the buffers and
 * both scripts. The calls must be made once and in list order, because the peers' scripts follow
 * that order. TearDown releases the block, so the listed calls are of no use after it.
 */
#include "tests/win32/export_calls.h"

#include "tests/device_scripts.h"
#include "tests/test_address.h"

#include <cstring>
#include <new>

// Every buffer and text that the calls point at. "SET a 1" is seven characters, so with its
// terminator it fills szSetCommand exactly; a longer command needs a larger array.
struct CallerMemory {
    BYTE abAddress[4];
    unsigned char abMap[CB_COLOR_DATA];
    char achReply[4];
    char szValue[256];
    char szSetCommand[8];
    char szName[2];
    char szClosedCommand[2];
};

namespace {

// Top-down, so that on x64 every address has bits above the low 32 and a pointer cut to 32 bits
// misses its buffer.
CallerMemory* AllocateCallerMemory()
{
    void* pv = VirtualAlloc(NULL, sizeof(CallerMemory), MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
    // The parentheses zero the members. The struct has nothing to destroy, so freeing the pages is
    // enough later.
    return pv == NULL ? nullptr : new (pv) CallerMemory();
}

} // namespace

void DllCalls::SetUp()
{
    ASSERT_NE(static_cast<HMODULE>(NULL), m_dll.Handle());
    // A frame of the right size with its magic word (0x05010010, least significant byte first).
    std::string sFrame(CB_LARGE_IMAGE, '\0');
    // The length is given because the second byte is zero; without it the string would end after
    // "\x10".
    sFrame.replace(0, 4, std::string("\x10\x00\x01\x05", 4));
    // The script mirrors Calls: the first connection answers the colour data and image requests,
    // the second gives the greeting that Connect must refuse, and the third serves the
    // telemetry-only Connect. A call added there needs its step here.
    m_pTelemetry.reset(new CScriptedPeer(
        TELEMETRY_PORT, Joined({GreetingScript(),
                                {Expect("\x23"), Send(Reply(std::string(CB_COLOR_DATA, '\x01'))), Expect("\x24"),
                                 Send(Reply(sFrame)), Accept()},
                                GreetingScript(Greeting(2, 50)), {Accept()}, GreetingScript()})));
    // Covers the first Connect only: the version exchange, the reply to the SET command, then the
    // value of v.
    m_pRcode.reset(new CScriptedPeer(
        RCODE_PORT, Joined({VersionScript(), {Expect(Text("SET a 1")), Send(Text("ok"))}, ValueScript("v", "5")})));
    m_hdc = CreateCompatibleDC(NULL);
    ASSERT_NE(static_cast<HDC>(NULL), m_hdc);
    m_pMemory = AllocateCallerMemory();
    ASSERT_NE(nullptr, m_pMemory);
    std::memcpy(m_pMemory->abAddress, TestAddress(), sizeof m_pMemory->abAddress);
    std::strcpy(m_pMemory->szSetCommand, "SET a 1");
    std::strcpy(m_pMemory->szName, "v");
    std::strcpy(m_pMemory->szClosedCommand, "x");
}

// Google Test runs this even when an assertion ended SetUp early, so either resource may still be
// null.
void DllCalls::TearDown()
{
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    if (m_pMemory != nullptr)
        VirtualFree(m_pMemory, 0, MEM_RELEASE);
    if (m_hdc != NULL)
        DeleteDC(m_hdc);
}

std::vector<ExportCall> DllCalls::Calls() const
{
    // On i386 the number after @ is the bytes of arguments on the stack, here two words of 4.
    // Taking the type from the header's declaration lets MakeCall check each argument when it
    // compiles.
    const auto pfnConnect = m_dll.Export<decltype(&KEVU_Connect)>("_KEVU_Connect@8");
    const auto pfnDisconnect = m_dll.Export<decltype(&KEVU_Disconnect)>("_KEVU_Disconnect@0");
    const auto pfnGetColorData = m_dll.Export<decltype(&KEVU_GetColorData)>("_KEVU_GetColorData@4");
    const auto pfnGetLargeImage = m_dll.Export<decltype(&KEVU_GetLargeImage)>("_KEVU_GetLargeImage@4");
    const auto pfnGetValue = m_dll.Export<decltype(&KEVU_GetValue)>("_KEVU_GetValue@8");
    const auto pfnPurgeReply = m_dll.Export<decltype(&KEVU_PurgeReply)>("_KEVU_PurgeReply@0");
    const auto pfnReceiveRcodeReply = m_dll.Export<decltype(&KEVU_ReceiveRcodeReply)>("_KEVU_ReceiveRcodeReply@8");
    const auto pfnRender = m_dll.Export<decltype(&KEVU_RenderMergedColorDetect)>("_KEVU_RenderMergedColorDetect@8");
    const auto pfnSendCommandString = m_dll.Export<decltype(&KEVU_SendCommandString)>("_KEVU_SendCommandString@4");
    if (!(pfnConnect && pfnDisconnect && pfnGetColorData && pfnGetLargeImage && pfnGetValue && pfnPurgeReply &&
          pfnReceiveRcodeReply && pfnRender && pfnSendCommandString)) {
        // The ASSERT macros return without a value and cannot be used in this function, so it
        // records a failure and returns an empty list.
        ADD_FAILURE() << "an export is missing";
        return {};
    }
    CallerMemory& m = *m_pMemory;
    // The calls after the first Disconnect show what a closed channel gives: false, except that
    // receiving 0 bytes is still true. VbInteger{-1} is Visual Basic's True, with only its low 16
    // bits defined.
    return {
        MakeCall("Connect both", RESULT_TRUE, pfnConnect, m.abAddress, VbInteger{-1}),
        MakeCall("PurgeReply", NO_RESULT, pfnPurgeReply),
        MakeCall("SendCommandString", RESULT_TRUE, pfnSendCommandString, m.szSetCommand),
        MakeCall("ReceiveRcodeReply", RESULT_TRUE, pfnReceiveRcodeReply, m.achReply, 3),
        MakeCall("GetValue", RESULT_TRUE, pfnGetValue, m.szName, m.szValue),
        MakeCall("GetColorData", RESULT_TRUE, pfnGetColorData, m.abMap),
        MakeCall("RenderMergedColorDetect", RESULT_TRUE, pfnRender, m.abMap, m_hdc),
        MakeCall("GetLargeImage", RESULT_TRUE, pfnGetLargeImage, m_hdc),
        MakeCall("Disconnect", NO_RESULT, pfnDisconnect),
        MakeCall("SendCommandString, closed", RESULT_FALSE, pfnSendCommandString, m.szClosedCommand),
        MakeCall("GetValue, closed", RESULT_FALSE, pfnGetValue, m.szName, m.szValue),
        MakeCall("ReceiveRcodeReply, closed", RESULT_FALSE, pfnReceiveRcodeReply, m.achReply, 4),
        MakeCall("ReceiveRcodeReply, none", RESULT_TRUE, pfnReceiveRcodeReply, m.achReply, 0),
        MakeCall("GetColorData, closed", RESULT_FALSE, pfnGetColorData, m.abMap),
        MakeCall("GetLargeImage, closed", RESULT_FALSE, pfnGetLargeImage, m_hdc),
        MakeCall("Connect, greeting refused", RESULT_FALSE, pfnConnect, m.abAddress, 0),
        // A flag read past its low 16 bits would ask for the Rcode channel, which no longer answers.
        MakeCall("Connect, telemetry only", RESULT_TRUE, pfnConnect, m.abAddress, VbInteger{0}),
        MakeCall("Disconnect", NO_RESULT, pfnDisconnect),
        MakeCall("Disconnect, closed", NO_RESULT, pfnDisconnect),
    };
}

void DllCalls::ExpectTheSessionsEffects() const
{
    // Three bytes were asked for and the text has two, so the third must be zero. The explicit
    // lengths keep that zero in the comparison.
    EXPECT_EQ(std::string("ok\0", 3), std::string(m_pMemory->achReply, 3));
    // The value is padded with spaces through all 256 bytes, with no terminator. The later
    // GetValue on the closed channel must leave this as it is.
    EXPECT_EQ("5" + std::string(255, ' '), std::string(m_pMemory->szValue, sizeof m_pMemory->szValue));
    // The peer sent ones throughout; only the bytes before this offset are compared.
    EXPECT_EQ(std::string(OFFSET_COLOR_DATA_CLEARED, '\x01'),
              std::string(reinterpret_cast<const char*>(m_pMemory->abMap), OFFSET_COLOR_DATA_CLEARED));
    EXPECT_TRUE(m_pTelemetry->Finish()) << m_pTelemetry->Failure();
    EXPECT_TRUE(m_pRcode->Finish()) << m_pRcode->Failure();
}

DWORD_PTR DllCalls::LowestCallerAddress() const
{
    // The block is one allocation, so its start is the lowest address of all its members.
    return reinterpret_cast<DWORD_PTR>(m_pMemory);
}

// Unloading VBKEVU.dll while both channels are open, and loading it again.
#include "tests/device_scripts.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"
#include "tests/win32/vbkevu_dll.h"

#include <gtest/gtest.h>

namespace {

const int MS_CLIENT_CLOSE = 5000;

TEST(DllUnload, FreeLibraryWithBothChannelsOpenClosesTheirConnections)
{
    // Both peers are made before the connect that they have to answer.
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CScriptedPeer rcode(RCODE_PORT, VersionScript());
    CVbkevuDll dll;
    ASSERT_NE(static_cast<HMODULE>(NULL), dll.Handle());
    const auto pfnConnect = dll.Export<decltype(&KEVU_Connect)>("_KEVU_Connect@8");
    ASSERT_TRUE(pfnConnect);
    // The flag -1 opens the Rcode channel besides the telemetry one; the result -1 is Visual
    // Basic's True.
    ASSERT_EQ(-1, pfnConnect(TestAddress(), -1));
    // Both scripts have to be through before the unload, so that the closing awaited below is the
    // work of Free.
    ASSERT_TRUE(telemetry.Finish()) << telemetry.Failure();
    ASSERT_TRUE(rcode.Finish()) << rcode.Failure();

    EXPECT_TRUE(dll.Free());
    // FreeLibrary also succeeds when it merely lowers the reference count; a null handle shows
    // that the module is really gone.
    EXPECT_EQ(static_cast<HMODULE>(NULL), GetModuleHandleA("VBKEVU.dll")) << "the library is unloaded";
    EXPECT_TRUE(telemetry.WaitForClientClose(MS_CLIENT_CLOSE));
    EXPECT_TRUE(rcode.WaitForClientClose(MS_CLIENT_CLOSE));
}

TEST(DllUnload, LoadedAgainItStartsClosedAndConnects)
{
    // Each peer serves two connections in turn, one for each load. After the second, the Rcode
    // peer expects only "again", the text sent once the channel is open.
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(), {Accept()}, GreetingScript()}));
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Accept()}, VersionScript(), {Expect(Text("again"))}}));
    {
        CVbkevuDll first;
        const auto pfnConnect = first.Export<decltype(&KEVU_Connect)>("_KEVU_Connect@8");
        ASSERT_TRUE(pfnConnect);
        ASSERT_EQ(-1, pfnConnect(TestAddress(), -1));
        // The unload must come before the second LoadLibrary, which would otherwise just add a
        // reference to the same module, its channels still open.
        ASSERT_TRUE(first.Free());
    }
    CVbkevuDll second;
    const auto pfnConnect = second.Export<decltype(&KEVU_Connect)>("_KEVU_Connect@8");
    const auto pfnSendCommandString = second.Export<decltype(&KEVU_SendCommandString)>("_KEVU_SendCommandString@4");
    ASSERT_TRUE(pfnConnect && pfnSendCommandString);
    EXPECT_EQ(0, pfnSendCommandString("closed")) << "the channels of a fresh load are closed";
    EXPECT_EQ(-1, pfnConnect(TestAddress(), -1)) << "sockets start again after the unload's clean-up";
    EXPECT_EQ(-1, pfnSendCommandString("again"));
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
}

} // namespace

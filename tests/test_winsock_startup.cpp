// The start-up of Windows Sockets: tried by each connect until it succeeds once, then never again.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"
#include "kevuh25.h"
#include "platform/posix/test_hooks.h"
#include "listener/listener.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

namespace {

const unsigned short PORT = TELEMETRY_PORT;

// Connects, and lets the listener take the connection and close it.
bool ConnectOnce(CClientSocket* pSocket, CListener* pListener)
{
    if (!pSocket->Connect(TestAddress(), PORT))
        return false;
    pSocket->Close();
    const SOCKET hClient = pListener->Accept(1000);
    if (hClient != INVALID_SOCKET)
        CloseClient(hClient);
    return true;
}

TEST(WinsockStartup, AFailedStartupIsTriedAgainAndASuccessIsKept)
{
    // The listener starts sockets for itself too: count only from here on.
    CListener listener;
    ASSERT_TRUE(listener.Listen(TestAddress(), PORT));
    const int cBefore = winapi_hooks::WsaStartupCalls();

    winapi_hooks::FailWsaStartup(1);
    CClientSocket first;
    EXPECT_FALSE(first.Connect(TestAddress(), PORT));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(cBefore + 1, winapi_hooks::WsaStartupCalls());
    EXPECT_EQ(INVALID_SOCKET, listener.Accept(100)) << "no connection without sockets started";

    EXPECT_TRUE(ConnectOnce(&first, &listener));
    EXPECT_EQ(cBefore + 2, winapi_hooks::WsaStartupCalls()) << "the next connect starts sockets again";

    // The start-up belongs to the process, not to one socket.
    CClientSocket second;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ConnectOnce(&first, &listener));
        EXPECT_TRUE(ConnectOnce(&second, &listener));
    }
    EXPECT_EQ(cBefore + 2, winapi_hooks::WsaStartupCalls()) << "started once, never again";
}

TEST(WinsockStartup, AFailedStartupMakesKevuConnectFalseWithBothChannelsClosed)
{
    CListener listener;
    ASSERT_TRUE(listener.Listen(TestAddress(), PORT));
    winapi_hooks::FailWsaStartup(1);
    EXPECT_EQ(0, KEVU_Connect(TestAddress(), 1));
    EXPECT_FALSE(theTelemetrySocket.IsOpen());
    EXPECT_FALSE(theRcodeSocket.IsOpen());
    EXPECT_EQ(INVALID_SOCKET, listener.Accept(100));
}

} // namespace

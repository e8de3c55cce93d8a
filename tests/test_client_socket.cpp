// The client socket: connecting, purging, sending and receiving against a scripted peer.
#include "kevuh25.h"
#include "tests/assertion_recorder.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

const unsigned short PORT = TELEMETRY_PORT;

struct ConnectedSocket {
    CClientSocket socket;
    bool Connect() { return socket.Connect(TestAddress(), PORT); }
};

TEST(ClientSocket, ConnectsAndClosesOnce)
{
    CScriptedPeer peer(PORT, {});
    ASSERT_TRUE(peer.IsListening()) << peer.Failure();
    CClientSocket socket;
    ASSERT_TRUE(socket.Connect(TestAddress(), PORT));
    EXPECT_TRUE(socket.IsOpen());
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_TRUE(peer.WaitForClientClose(5000));
}

TEST(ClientSocket, ConnectWhereNothingListensFails)
{
    CClientSocket socket;
    EXPECT_FALSE(socket.Connect(TestAddress(), PORT));
    EXPECT_FALSE(socket.IsOpen());
}

TEST(ClientSocket, ReceiveExactAssemblesASplitReply)
{
    CScriptedPeer peer(PORT, {Send("ab"), Pause(200), Send("cd"), Pause(300), Send("ef")});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char ach[7] = {};
    EXPECT_TRUE(c.socket.ReceiveExact(ach, 6));
    EXPECT_STREQ("abcdef", ach);
}

TEST(ClientSocket, ReceiveExactOfNothingReadsNothing)
{
    CScriptedPeer peer(PORT, {Send("x")});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char ch = 0;
    EXPECT_TRUE(c.socket.ReceiveExact(&ch, 0));
    EXPECT_TRUE(c.socket.ReceiveExact(&ch, -5));
    EXPECT_TRUE(c.socket.ReceiveExact(&ch, 1));
    EXPECT_EQ('x', ch);
}

TEST(ClientSocket, ReceiveExactFailsAtOnceWhenThePeerCloses)
{
    CScriptedPeer peer(PORT, {Send("abc"), Close()});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char ach[8] = {};
    const time_t tStart = time(NULL);
    EXPECT_FALSE(c.socket.ReceiveExact(ach, 8));
    EXPECT_LE(time(NULL) - tStart, 1);
    EXPECT_EQ(0, memcmp(ach, "abc", 3)) << "the bytes that arrived are in the buffer";
    EXPECT_TRUE(c.socket.IsOpen()) << "a failed receive does not close the channel";
}

TEST(ClientSocket, ReceiveExactGivesUpWithinTwoSecondsWhenThePeerStalls)
{
    CScriptedPeer peer(PORT, {Send("ab")});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char ach[4];
    const time_t tStart = time(NULL);
    EXPECT_FALSE(c.socket.ReceiveExact(ach, 4));
    const time_t tTaken = time(NULL) - tStart;
    EXPECT_GE(tTaken, 1);
    EXPECT_LE(tTaken, 3);
    EXPECT_TRUE(c.socket.IsOpen());
}

TEST(ClientSocket, ReceiveStringCutsAtItsSizeAndLeavesTheRest)
{
    CScriptedPeer peer(PORT, {Send(Text(std::string(127, 'a') + std::string(73, 'b')) + Text("next"))});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char sz[128 + 8];
    memset(sz, '#', sizeof sz);
    ASSERT_TRUE(c.socket.ReceiveString(sz, 128));
    EXPECT_EQ(std::string(127, 'a'), sz);
    EXPECT_EQ('#', sz[128]) << "nothing written past the size";
    char szRest[128];
    ASSERT_TRUE(c.socket.ReceiveString(szRest, sizeof szRest));
    EXPECT_EQ(std::string(73, 'b'), szRest);
    ASSERT_TRUE(c.socket.ReceiveString(szRest, sizeof szRest));
    EXPECT_STREQ("next", szRest);
}

TEST(ClientSocket, ReceiveStringOfSizeOneReadsNothing)
{
    CScriptedPeer peer(PORT, {Send(Text("z"))});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char sz[2] = {'#', '#'};
    EXPECT_TRUE(c.socket.ReceiveString(sz, 1));
    EXPECT_EQ('\0', sz[0]);
    EXPECT_TRUE(c.socket.ReceiveString(sz, 2));
    EXPECT_STREQ("z", sz);
}

TEST(ClientSocket, SendsBytesStringsAndTheEmptyString)
{
    const std::string sExpected = std::string("\x20", 1) + Text("PRINT") + Text("") + "xyz";
    CScriptedPeer peer(PORT, {Expect(sExpected)});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(c.socket.SendByte(0x20));
    EXPECT_TRUE(c.socket.SendString("PRINT"));
    EXPECT_TRUE(c.socket.SendString(""));
    EXPECT_TRUE(c.socket.Send("xyz", 3));
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
}

TEST(ClientSocket, PurgeDropsWhatHasArrivedAndNeverWaits)
{
    CScriptedPeer peer(PORT, {Send("stale"), Pause(300), Send("fresh")});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    Sleep(150);
    c.socket.Purge();
    char ach[6] = {};
    ASSERT_TRUE(c.socket.ReceiveExact(ach, 5));
    EXPECT_STREQ("fresh", ach);
    const time_t tStart = time(NULL);
    c.socket.Purge();
    EXPECT_LE(time(NULL) - tStart, 1) << "purge of a quiet connection returns at once";
}

TEST(ClientSocket, PurgeOfAClosedConnectionReturns)
{
    CScriptedPeer peer(PORT, {Send("bye"), Close()});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(peer.Finish());
    Sleep(100);
    c.socket.Purge();
    char ch;
    EXPECT_FALSE(c.socket.ReceiveExact(&ch, 1));
    EXPECT_TRUE(c.socket.IsOpen());
}

TEST(ClientSocket, OperationsOnAClosedSocketAssertAndFail)
{
    CAssertionRecorder recorder;
    CClientSocket socket;
    char ach[4];
    EXPECT_FALSE(socket.SendByte(1));
    EXPECT_FALSE(socket.ReceiveExact(ach, 4));
    EXPECT_FALSE(socket.ReceiveString(ach, 4));
    socket.Purge();
    if (ASSERTIONS_ENABLED) {
        const std::string sOpen = "kevuh25: m_hSocket != INVALID_SOCKET";
        EXPECT_EQ(std::vector<std::string>(4, sOpen), CAssertionRecorder::Reports());
    }
}

TEST(ClientSocket, ConnectOnAnOpenSocketAssertsAndReplacesTheConnection)
{
    CScriptedPeer first(TELEMETRY_PORT, {});
    CScriptedPeer second(RCODE_PORT, {Expect("b")});
    CClientSocket socket;
    ASSERT_TRUE(socket.Connect(TestAddress(), TELEMETRY_PORT));
    CAssertionRecorder recorder;
    EXPECT_TRUE(socket.Connect(TestAddress(), RCODE_PORT));
    if (ASSERTIONS_ENABLED) {
        EXPECT_EQ(std::vector<std::string>{"kevuh25: m_hSocket == INVALID_SOCKET"}, CAssertionRecorder::Reports());
    }
    EXPECT_TRUE(first.WaitForClientClose(5000)) << "the old connection is closed, not leaked";
    EXPECT_TRUE(socket.SendByte('b'));
    EXPECT_TRUE(second.Finish()) << second.Failure();
}

} // namespace

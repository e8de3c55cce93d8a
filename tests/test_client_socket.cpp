// The client socket: connecting, purging, sending and receiving against a scripted peer.
#include "kevuh25.h"
#include "tests/assertion_recorder.h"
#include "tests/real_time.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

// The port for the single connection most tests need. The two tests about connecting an open
// socket again use RCODE_PORT as the second port.
const unsigned short PORT = TELEMETRY_PORT;

struct ConnectedSocket {
    CClientSocket socket;
    // Returns the result instead of asserting, since GoogleTest's ASSERT macros return from the
    // function they stand in and so fit only functions returning void. Callers wrap it in
    // ASSERT_TRUE, after making the peer that is to listen.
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
    // A second Close must be harmless and leave the socket closed.
    socket.Close();
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_TRUE(peer.WaitForClientClose(5000));
}

TEST(ClientSocket, ConnectWhereNothingListensFails)
{
    CClientSocket socket;
    // No peer is made in this test, and the address belongs to this test process, so the peers of
    // tests running in parallel cannot answer.
    EXPECT_FALSE(socket.Connect(TestAddress(), PORT));
    EXPECT_FALSE(socket.IsOpen());
}

TEST(ClientSocket, ReceiveExactAssemblesASplitReply)
{
    // The pauses add up to 500 ms, which lies within one receive window, so the call has to keep
    // reading until all six bytes are there.
    CScriptedPeer peer(PORT, {Send("ab"), Pause(200), Send("cd"), Pause(300), Send("ef")});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    // One byte more than is received and filled with zeros, so that the six bytes can be compared
    // as a string.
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
    // A negative count is treated like zero. If either empty call had taken the one byte sent, the
    // receive below would find nothing.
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
    // time() counts whole seconds, so even an immediate return can show a difference of 1 when the
    // call straddles a tick.
    EXPECT_LE(time(NULL) - tStart, 1);
    EXPECT_EQ(0, memcmp(ach, "abc", 3)) << "the bytes that arrived are in the buffer";
    EXPECT_TRUE(c.socket.IsOpen()) << "a failed receive does not close the channel";
}

TEST(ClientSocket, TheReceiveWindowCountsFromTheCallNotFromTheLastByte)
{
    // A byte every half second for three seconds: each byte comes well within a window of its
    // own, the whole reply does not.
    std::vector<PeerStep> trickle;
    // The six bytes leave at about 0, 500, 1000, 1500, 2000 and 2500 ms. A window that started
    // afresh with each byte would collect them all; one counted from the call must end before the
    // last.
    for (int i = 0; i < 6; ++i) {
        trickle.push_back(Send("x"));
        trickle.push_back(Pause(500));
    }
    CScriptedPeer peer(PORT, trickle);
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char ach[6];
    const RealClock::time_point tStart = RealClock::now();
    EXPECT_FALSE(c.socket.ReceiveExact(ach, 6));
    const double sTaken = SecondsSince(tStart);
    // The lower limit shows that the call really waited, and the upper one that it gave up before
    // the sixth byte could complete the reply.
    EXPECT_GE(sTaken, 1.0);
    EXPECT_LT(sTaken, 2.5) << "the window is not stretched by bytes that keep coming";
    EXPECT_EQ(FAILURE_TIMEOUT, c.socket.Failure());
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
    // With a clock of whole seconds a wait of 1.5 s reads as 1 or 2, so the limits are wider than
    // the window itself.
    EXPECT_GE(tTaken, 1);
    EXPECT_LE(tTaken, 3);
    EXPECT_TRUE(c.socket.IsOpen());
}

TEST(ClientSocket, ReceiveStringCutsAtItsSizeAndLeavesTheRest)
{
    // 200 characters and a NUL, followed by a second string. A size of 128 has room for 127
    // characters and the NUL, so the first call takes the a's and the 73 b's must stay in the
    // stream for the next.
    CScriptedPeer peer(PORT, {Send(Text(std::string(127, 'a') + std::string(73, 'b')) + Text("next"))});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    // Eight bytes beyond the size passed to ReceiveString, all '#', so that a write past it shows.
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

TEST(ClientSocket, ReceiveStringOfSizeOneReadsNothingAndOfSizeZeroWritesNothing)
{
    CScriptedPeer peer(PORT, {Send(Text("z"))});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char sz[2] = {'#', '#'};
    EXPECT_TRUE(c.socket.ReceiveString(sz, 0));
    EXPECT_EQ('#', sz[0]) << "a buffer of no characters has no room for the NUL";
    // Size 1 has room for the NUL alone, so the call succeeds with an empty string and must not
    // take the 'z'. The next call still finds it.
    EXPECT_TRUE(c.socket.ReceiveString(sz, 1));
    EXPECT_EQ('\0', sz[0]);
    EXPECT_TRUE(c.socket.ReceiveString(sz, 2));
    EXPECT_STREQ("z", sz);
}

// The NUL that ends the first string arrives in one piece with "next", so the client may already
// see bytes of the second string while finishing the first. It must leave them in the stream for
// the second call.
TEST(ClientSocket, ReceiveStringTakesOnlyItsTextAndEachPieceHasAWindowOfItsOwn)
{
    // Pieces 600 ms apart: over the whole string longer than one window, never between two.
    CScriptedPeer peer(PORT, {Send("one "), Pause(600), Send("two "), Pause(600), Send("three"), Pause(600),
                              Send(Text("") + Text("next"))});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    char sz[32];
    memset(sz, '#', sizeof sz);
    ASSERT_TRUE(c.socket.ReceiveString(sz, sizeof sz));
    EXPECT_STREQ("one two three", sz);
    // "one two three" has 13 characters and its NUL is at index 13, so index 14 is the first byte
    // the call has no reason to touch.
    EXPECT_EQ('#', sz[14]) << "what was seen of the next string is not written into this one's buffer";
    ASSERT_TRUE(c.socket.ReceiveString(sz, sizeof sz));
    EXPECT_STREQ("next", sz);
}

TEST(ClientSocket, SendsBytesStringsAndTheEmptyString)
{
    // SendString adds a NUL, so the empty string is sent as a single NUL byte, while Send passes
    // its three bytes on with nothing added.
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
    // Long enough for "stale" to arrive and well short of the 300 ms after which "fresh" is sent,
    // so the purge falls between the two.
    Sleep(150);
    c.socket.Purge();
    char ach[6] = {};
    ASSERT_TRUE(c.socket.ReceiveExact(ach, 5));
    EXPECT_STREQ("fresh", ach);
    const time_t tStart = time(NULL);
    c.socket.Purge();
    EXPECT_LE(time(NULL) - tStart, 1) << "purge of a quiet connection returns at once";
}

TEST(ClientSocket, PurgeOfADeviceThatKeepsSendingEnds)
{
    CScriptedPeer peer(PORT, {Stream(std::string(1000, 's'), 8000)});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    Sleep(100);
    c.socket.Purge();
    c.socket.Purge();
    // Finish is given no time to wait, so false means that the script was still running when the
    // second purge had returned. A purge that read until the stream fell quiet would have
    // outlasted it.
    EXPECT_FALSE(peer.Finish(0)) << "both purges ended while the device was still sending";
    c.socket.Close();
}

TEST(ClientSocket, PurgeOfAClosedConnectionReturns)
{
    CScriptedPeer peer(PORT, {Send("bye"), Close()});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    // Makes sure that the peer has sent its close; the sleep then lets it reach the client. The
    // purge so meets the end of the stream, which it must not take for more data to read.
    ASSERT_TRUE(peer.Finish());
    Sleep(100);
    c.socket.Purge();
    char ch;
    EXPECT_FALSE(c.socket.ReceiveExact(&ch, 1));
    EXPECT_TRUE(c.socket.IsOpen());
}

TEST(ClientSocket, OperationsOnAClosedSocketAssertAndFail)
{
    // Set up before the calls, so that the failed assertions are collected as text for the
    // comparison below.
    CAssertionRecorder recorder;
    CClientSocket socket;
    char ach[4];
    EXPECT_FALSE(socket.SendByte(1));
    EXPECT_FALSE(socket.ReceiveExact(ach, 4));
    EXPECT_FALSE(socket.ReceiveString(ach, 4));
    socket.Purge();
    if (ASSERTIONS_ENABLED) {
        const std::string sOpen = "kevuh25: m_hSocket != INVALID_SOCKET";
        // One report for each of the four calls above, all with the same condition. Without
        // assertions only the returned values are checked.
        EXPECT_EQ(std::vector<std::string>(4, sOpen), CAssertionRecorder::Reports());
    }
}

TEST(ClientSocket, ASendTooBigForTheSocketIsFinishedWhileThePeerReads)
{
    // 16 MiB, meant to exceed what the socket's buffers take at once, so that Send has to carry on
    // after partial sends until the peer has read everything.
    const std::string sBig(16 << 20, 'b');
    CScriptedPeer peer(PORT, {Expect(sBig)});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(c.socket.Send(sBig.data(), static_cast<int>(sBig.size())));
    EXPECT_TRUE(peer.Finish(20000)) << peer.Failure();
}

TEST(ClientSocket, ASendThatKeepsBlockingIsGivenUpAfterTheWindow)
{
    // The peer reads nothing: the socket's buffers fill and the rest of the send would block.
    CScriptedPeer peer(PORT, {Pause(60000)});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    // 64 MiB, or 67108864 bytes, which still fits the int that Send takes.
    const std::string sBig(64 << 20, 'b');
    const RealClock::time_point tStart = RealClock::now();
    EXPECT_FALSE(c.socket.Send(sBig.data(), static_cast<int>(sBig.size())));
    EXPECT_LT(SecondsSince(tStart), 5.0);
    EXPECT_EQ(FAILURE_TIMEOUT, c.socket.Failure());
    // The channel stays open although part of the data may have gone out, so closing it is left to
    // the caller.
    EXPECT_TRUE(c.socket.IsOpen());
    c.socket.Close();
}

TEST(ClientSocket, ASendToAPeerThatHasGoneIsFalseAndRaisesNoSignal)
{
    CScriptedPeer peer(PORT, {Close()});
    ConnectedSocket c;
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(peer.Finish());
    // The first bytes may still be taken before the peer's reset comes back.
    bool bSent = true;
    // Up to 50 tries 20 ms apart, about a second in all, for the reset to come back. A SIGPIPE
    // left at its default would end the test process here, so reaching the checks below shows that
    // none was raised.
    for (int i = 0; i < 50 && bSent; ++i) {
        bSent = c.socket.SendString("after the close");
        Sleep(20);
    }
    EXPECT_FALSE(bSent);
    EXPECT_EQ(FAILURE_CLOSED, c.socket.Failure());
    EXPECT_TRUE(c.socket.IsOpen()) << "a failed send does not close the channel";
}

TEST(ClientSocket, AFailedConnectOnAnOpenSocketLeavesItClosed)
{
    CScriptedPeer first(TELEMETRY_PORT, {});
    CClientSocket socket;
    ASSERT_TRUE(socket.Connect(TestAddress(), TELEMETRY_PORT));
    // Connecting a socket that is still open fails an assertion, which is recorded here. The test
    // below checks its text.
    CAssertionRecorder recorder;
    EXPECT_FALSE(socket.Connect(TestAddress(), RCODE_PORT)) << "nothing listens at the Rcode port";
    EXPECT_FALSE(socket.IsOpen());
    // The reason belongs to the second connect; the first one had succeeded.
    EXPECT_EQ(FAILURE_REFUSED, socket.Failure());
    EXPECT_TRUE(first.WaitForClientClose(5000)) << "the old connection is closed, not kept";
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
    // The byte must arrive at the second peer, which shows that the socket now holds the new
    // connection and not just that Connect returned true.
    EXPECT_TRUE(second.Finish()) << second.Failure();
}

} // namespace

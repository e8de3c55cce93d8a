// A reply owed on a channel past hope, on the stand-in's tick clock moved on (test_hooks.h) rather
// than waited out: a debt of which nothing arrives for 30 seconds, or for twice the channel's call
// timeout when that is longer, closes the channel then and not before, counted from the last piece
// of it that came. The old reply, sent after that on the old connection, is never read; the device
// hears that connection reset once the channel connects again, and the next request gets its own
// reply on the new one.
#include "kevu/kevu.h"
#include "kevuh25.h"
#include "platform/platform.h"
#include "platform/posix/test_hooks.h"
#include "tests/device_scripts.h"
#include "tests/handle_calls.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Real time that may pass between the test moving the clock on and the library's next look at it,
// on a busy machine.
const DWORD MS_MARGIN = 1000;
// The deadline of the call that takes a piece of the reply, in real time: it waits that long for
// the rest, and takes the piece, there already, first even on a busy machine.
const DWORD MS_TAKE = 1000;
const int MS_INPUT = 5000;
const int MS_CLIENT_CLOSE = 5000;

// A call timeout and the write-off it gives; whether a piece of the reply comes just short of the
// write-off, and whether a call then gives up on the debt just short of it or just past it.
struct AGE {
    const char* szName;
    DWORD msTimeout;
    DWORD msWriteOff;
    bool bPiece;
    bool bPast;
};

const AGE AGES[] = {
    {"a timeout of 5 s, just short of 30 s", 5000, 30000, false, false},
    {"a timeout of 5 s, just past 30 s", 5000, 30000, false, true},
    {"a timeout of 20 s, just short of twice that", 20000, 40000, false, false},
    {"a timeout of 20 s, just past twice that", 20000, 40000, false, true},
    {"a piece 29 s on, then just short of 30 s after it", 5000, 30000, true, false},
    {"a piece 29 s on, then just past 30 s after it", 5000, 30000, true, true},
};

// A channel whose input the test can wait for, in real time, also on the connection it abandoned.
template <class TChannel>
class CWatched : public TChannel {
public:
    bool WaitForInput() { return WaitReadable(this->m_hSocket, MS_INPUT); }
    bool WaitForInputOfAbandoned() { return WaitReadable(this->m_hAbandoned, MS_INPUT); }
};

// Moves the tick clock on until it reads at least msSince after dwFrom.
void AdvanceTo(DWORD dwFrom, DWORD msSince)
{
    const DWORD msGone = GetTickCount() - dwFrom;
    if (msGone < msSince)
        winapi_hooks::AdvanceTickCount(msSince - msGone);
}

// Begins a call whose deadline falls msSince after dwFrom (or as soon after as the clock allows),
// and moves the clock on to it: the call does what needs no wait, and gives up at its first wait.
void BeginCallEndingAt(CClientSocket* pChannel, DWORD msTimeout, DWORD dwFrom, DWORD msSince)
{
    AdvanceTo(dwFrom, msSince - msTimeout);
    pChannel->BeginCall();
    AdvanceTo(GetTickCount(), msTimeout);
}

// A channel whose device never answers the first request whole (of the answer the peer holds a
// piece back until released) and, past the write-off, sends the whole answer late on the old
// connection and answers the same request on a new one; exchange() is true when it got that answer.
template <class TChannel>
void ExpectClosedOnlyPast(CWatched<TChannel>* pChannel, CScriptedPeer* pPeer, const AGE& age,
                          const std::function<bool()>& exchange)
{
    pChannel->SetCallTimeout(age.msTimeout);
    BeginCallEndingAt(pChannel, age.msTimeout, GetTickCount(), age.msTimeout);
    // The debt counts from between these two readings of the clock.
    DWORD dwBefore = GetTickCount();
    EXPECT_FALSE(exchange()) << "the first request goes out and is not answered";
    DWORD dwAfter = GetTickCount();
    EXPECT_TRUE(pChannel->IsOwed());
    if (age.bPiece) {
        // Just short of the write-off a piece comes, and a call takes it: the debt counts from then.
        AdvanceTo(dwBefore, age.msWriteOff - MS_MARGIN);
        pPeer->Release();
        ASSERT_TRUE(pChannel->WaitForInput());
        pChannel->SetCallTimeout(MS_TAKE);
        pChannel->BeginCall();
        dwBefore = GetTickCount();
        EXPECT_FALSE(exchange()) << "the piece is taken, the rest does not come";
        dwAfter = GetTickCount();
        EXPECT_TRUE(pChannel->IsOwed());
        pChannel->SetCallTimeout(age.msTimeout);
    }
    if (!age.bPast) {
        BeginCallEndingAt(pChannel, age.msTimeout, dwBefore, age.msWriteOff - MS_MARGIN);
        EXPECT_FALSE(exchange());
        EXPECT_TRUE(pChannel->IsOwed()) << "still owed before its time";
        EXPECT_TRUE(pChannel->IsOpen());
        return;
    }
    // The call that finds the debt that old closes the channel once it has waited for it in vain.
    BeginCallEndingAt(pChannel, age.msTimeout, dwAfter, age.msWriteOff);
    EXPECT_FALSE(exchange());
    EXPECT_EQ(FAILURE_TIMEOUT, pChannel->Failure());
    EXPECT_FALSE(pChannel->IsOwed());
    EXPECT_FALSE(pChannel->IsOpen()) << "the connection that owes it is out of use";
    pPeer->Release();
    ASSERT_TRUE(pChannel->WaitForInputOfAbandoned()) << "the late answer reached the old connection";
    pChannel->BeginCall();
    ASSERT_TRUE(pChannel->Connect(TestAddress())) << "the device let the old connection go";
    pChannel->BeginCall();
    EXPECT_TRUE(exchange()) << "the next request gets its own reply, not the late one";
}

// The device's side: the handshake and a request it never answers whole, sending sPiece of the
// answer once released when the row has a piece; past the write-off, once released again, the late
// answer on the old connection, and on a new one the handshake and the same request answered.
std::vector<PeerStep> NeverAnswered(const std::vector<PeerStep>& handshake, const std::string& sRequest, const AGE& age,
                                    const std::string& sPiece, const std::string& sLate, const std::string& sAnswer)
{
    const std::vector<PeerStep> piece = {Hold(), Send(sPiece)};
    const std::vector<PeerStep> late = {Hold(), Send(sLate), AwaitClose(), Accept()};
    const std::vector<PeerStep> answered = {Expect(sRequest), Send(sAnswer)};
    return Joined({handshake, {Expect(sRequest)}, age.bPiece ? piece : std::vector<PeerStep>(),
                   age.bPast ? Joined({late, handshake, answered}) : std::vector<PeerStep>()});
}

// Once the client has closed the channel: the peer received the handshake and one request, and
// past the write-off the two again on the new connection, however many calls there were.
void ExpectRequests(CScriptedPeer* pPeer, const std::string& sHandshake, const std::string& sRequest, bool bPast)
{
    EXPECT_TRUE(pPeer->Finish()) << pPeer->Failure();
    EXPECT_TRUE(pPeer->WaitForClientClose(MS_CLIENT_CLOSE));
    const std::string sConnection = sHandshake + sRequest;
    EXPECT_EQ(bPast ? sConnection + sConnection : sConnection, pPeer->Received())
        << "nothing sent while the debt was owed";
}

TEST(WriteOff, ATelemetryReplyOfWhichNothingComesClosesItsConnectionAfterThirtySecondsOrTwoTimeouts)
{
    const std::string RAW_BLOCK(1, static_cast<char>(TELEMETRY_RAW_BLOCK));
    const std::string sFirst(100, 'f');
    std::string sBlock(100, '\0');
    for (size_t i = 0; i < sBlock.size(); ++i)
        sBlock[i] = static_cast<char>(i * 7 + 3);
    for (const AGE& age : AGES) {
        SCOPED_TRACE(age.szName);
        // The piece: the length and half the payload.
        CScriptedPeer peer(TELEMETRY_PORT, NeverAnswered(GreetingScript(), RAW_BLOCK, age, Reply(sFirst).substr(0, 54),
                                                         Reply(sFirst), Reply(sBlock)));
        CWatched<CTelemetrySocket> channel;
        ASSERT_TRUE(channel.Connect(TestAddress()));
        std::vector<BYTE> vbBlock(CB_RAW_BLOCK_MAX);
        ExpectClosedOnlyPast(&channel, &peer, age, [&] {
            return channel.GetRawBlock(vbBlock.data()) == static_cast<int>(sBlock.size()) &&
                   memcmp(vbBlock.data(), sBlock.data(), sBlock.size()) == 0;
        });
        channel.Close();
        ExpectRequests(&peer, TELEMETRY_HELLO_BYTES, RAW_BLOCK, age.bPast);
    }
}

TEST(WriteOff, AnRcodeAnswerOfWhichNothingComesClosesItsConnectionAfterThirtySecondsOrTwoTimeouts)
{
    const std::string sQuery = Text(ValueQuery("NL_Ticks"));
    for (const AGE& age : AGES) {
        SCOPED_TRACE(age.szName);
        // The piece: the echo, without the value.
        CScriptedPeer peer(RCODE_PORT,
                           NeverAnswered(VersionScript(), sQuery, age, sQuery, sQuery + Text("1"), sQuery + Text("2")));
        CWatched<CRcodeSocket> channel;
        ASSERT_TRUE(channel.Connect(TestAddress()));
        ExpectClosedOnlyPast(&channel, &peer, age, [&] { return channel.GetVariable("NL_Ticks") == 2; });
        channel.Close();
        ExpectRequests(&peer, Text(ValueQuery("NL_Version")), sQuery, age.bPast);
    }
}

// ---- On a handle of kevu.h ----

// A call timeout short in real time: the calls that wait in vain wait this long.
const int MS_SHORT_CALL = 200;

// A handle that heals does not wait for a reply overdue by 5 s: its next call connects again and
// makes its exchange on the new connection; just short of that it waits, sending nothing more.
TEST(WriteOff, OnAHandleThatHealsAReplyOverdueFiveSecondsIsNotWaitedFor)
{
    const std::string RAW_BLOCK(1, static_cast<char>(TELEMETRY_RAW_BLOCK));
    const std::string sBlock(80, 'n');
    // Real time that may pass, on a busy machine, between the test's look at the clock and the
    // library's: the short call's own second and more.
    const DWORD MS_EARLY = 2500;
    const int MS_CALL = 1000;
    CScriptedPeer peer(TELEMETRY_PORT, Joined({GreetingScript(), {Expect(RAW_BLOCK), AwaitClose(), Accept()},
                                               GreetingScript(), {Expect(RAW_BLOCK), Send(Reply(sBlock))}}));
    kevu_device* p = nullptr;
    ASSERT_EQ(KEVU_OK, kevu_open_bytes(TestAddress(), 0, &p, nullptr));
    kevu_set_reconnect(p, 1);
    kevu_set_timeout(p, MS_CALL);
    bool bSame = false;
    const DWORD dwRequest = GetTickCount();
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, RawBlock(p, sBlock, &bSame)) << "the request goes out and is not answered";
    AdvanceTo(dwRequest, 5000 - MS_EARLY);
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, RawBlock(p, sBlock, &bSame)) << "not yet overdue: waited for";
    EXPECT_EQ(TELEMETRY_HELLO_BYTES + RAW_BLOCK, peer.Received()) << "nothing sent while it is owed";
    AdvanceTo(dwRequest, 5000);
    EXPECT_EQ(KEVU_OK, RawBlock(p, sBlock, &bSame));
    EXPECT_TRUE(bSame) << "the new connection's block";
    EXPECT_EQ(1, kevu_reconnects(p));
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
    kevu_close(p);
}

// Past the write-off the channel of a handle that does not heal is closed: its calls fail and
// send nothing, and the late reply is never handed back.
TEST(WriteOff, OnAHandleThatDoesNotHealTheCallsAfterFailClosed)
{
    const std::string RAW_BLOCK(1, static_cast<char>(TELEMETRY_RAW_BLOCK));
    const std::string sLate(80, 'l');
    CScriptedPeer peer(TELEMETRY_PORT, Joined({GreetingScript(), {Expect(RAW_BLOCK), Hold(), Send(Reply(sLate))}}));
    kevu_device* p = nullptr;
    ASSERT_EQ(KEVU_OK, kevu_open_bytes(TestAddress(), 0, &p, nullptr));
    kevu_set_timeout(p, MS_SHORT_CALL);
    bool bSame = false;
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, RawBlock(p, sLate, &bSame)) << "the request goes out and is not answered";
    winapi_hooks::AdvanceTickCount(30000);
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, RawBlock(p, sLate, &bSame)) << "past hope: the channel is closed";
    ASSERT_TRUE(peer.WaitForHold()) << peer.Failure();
    peer.Release();
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
    EXPECT_EQ(KEVU_ERROR_CLOSED, RawBlock(p, sLate, &bSame));
    EXPECT_FALSE(bSame) << "the late reply is never handed back";
    EXPECT_EQ(KEVU_ERROR_CLOSED, RawBlock(p, sLate, &bSame)) << "and every call after it fails";
    EXPECT_EQ(TELEMETRY_HELLO_BYTES + RAW_BLOCK, peer.Received()) << "nothing sent on a closed channel";
    EXPECT_EQ(0, kevu_reconnects(p));
    kevu_close(p);
}

// How many connects the call tried: each refused one closes its socket.
int TriesOf(const std::function<int()>& call, int* pnResult)
{
    winapi_hooks::StartCallLog();
    *pnResult = call();
    const std::vector<std::string> calls = winapi_hooks::StopCallLog();
    return static_cast<int>(std::count(calls.begin(), calls.end(), "closesocket"));
}

// A device that has gone away: the first try at once, then 0.5, 1 and 2 s after each failed try,
// then every 4 s; a call whose try is not due within its time fails closed without one.
TEST(Reconnection, TriesAreSpacedAcrossCalls)
{
    // What real time may pass between a try and the test's next look at the clock, on a busy
    // machine, well above the short call's own time.
    const DWORD MS_EARLY = 400;
    const int MS_CALL = 50;
    kevu_device* p = nullptr;
    {
        CScriptedPeer peer(TELEMETRY_PORT, Joined({GreetingScript(), {Close()}}));
        ASSERT_EQ(KEVU_OK, kevu_open_bytes(TestAddress(), 0, &p, nullptr));
        EXPECT_TRUE(peer.Finish()) << peer.Failure();
        EXPECT_TRUE(peer.WaitForClientClose(MS_CLIENT_CLOSE));
    }
    kevu_set_reconnect(p, 1);
    kevu_set_timeout(p, MS_CALL);
    const std::string sBlock;
    bool bSame;
    const std::function<int()> call = [&] { return RawBlock(p, sBlock, &bSame); };
    int nResult;
    EXPECT_EQ(1, TriesOf(call, &nResult)) << "the first try at once";
    EXPECT_EQ(KEVU_ERROR_REFUSED, nResult);
    for (DWORD msSpacing : {500, 1000, 2000, 4000, 4000}) {
        SCOPED_TRACE(msSpacing);
        const DWORD dwTry = GetTickCount();
        AdvanceTo(dwTry, msSpacing - MS_EARLY);
        EXPECT_EQ(0, TriesOf(call, &nResult)) << "not due yet";
        EXPECT_EQ(KEVU_ERROR_CLOSED, nResult);
        AdvanceTo(dwTry, msSpacing);
        EXPECT_EQ(1, TriesOf(call, &nResult)) << "due";
        EXPECT_EQ(KEVU_ERROR_REFUSED, nResult);
    }
    EXPECT_EQ(0, kevu_reconnects(p));
    kevu_close(p);
}

} // namespace

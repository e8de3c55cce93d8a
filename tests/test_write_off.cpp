// The write-off of a reply owed on a channel, on the stand-in's tick clock moved on (test_hooks.h)
// rather than waited out: a debt of which nothing arrives for 30 seconds, or for twice the
// channel's call timeout when that is longer, is written off then and not before, counted from
// the last piece of it that came, and the next request goes out and gets its own reply.
#include "kevuh25.h"
#include "platform/platform.h"
#include "platform/posix/test_hooks.h"
#include "tests/device_scripts.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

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

// A channel whose input the test can wait for, in real time.
template <class TChannel>
class CWatched : public TChannel {
public:
    bool WaitForInput() { return WaitReadable(this->m_hSocket, MS_INPUT); }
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
// piece back until released) and, past the write-off, answers a second at once; exchange() is
// true when it got that answer.
template <class TChannel>
void ExpectWrittenOffOnlyPast(CWatched<TChannel>* pChannel, CScriptedPeer* pPeer, const AGE& age,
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
        EXPECT_TRUE(pChannel->IsOwed()) << "not written off before its time";
        return;
    }
    // The call that finds the debt that old writes it off once it has waited for it in vain.
    BeginCallEndingAt(pChannel, age.msTimeout, dwAfter, age.msWriteOff);
    EXPECT_FALSE(exchange());
    EXPECT_FALSE(pChannel->IsOwed()) << "written off";
    // Within the deadline in real time.
    pChannel->BeginCall();
    EXPECT_TRUE(exchange()) << "the next request gets its own reply";
}

// The device's side: the handshake and a request it never answers whole, sending sPiece of the
// answer once released when the row has a piece; past the write-off, the same request again,
// answered.
std::vector<PeerStep> NeverAnswered(const std::vector<PeerStep>& handshake, const std::string& sRequest, const AGE& age,
                                    const std::string& sPiece, const std::string& sAnswer)
{
    const std::vector<PeerStep> piece = {Hold(), Send(sPiece)};
    const std::vector<PeerStep> answered = {Expect(sRequest), Send(sAnswer)};
    return Joined({handshake, {Expect(sRequest)}, age.bPiece ? piece : std::vector<PeerStep>(),
                   age.bPast ? answered : std::vector<PeerStep>()});
}

// Once the client has closed the channel: the peer received the handshake and one request, or two
// past the write-off, however many calls there were.
void ExpectRequests(CScriptedPeer* pPeer, const std::string& sHandshake, const std::string& sRequest, bool bPast)
{
    EXPECT_TRUE(pPeer->Finish()) << pPeer->Failure();
    EXPECT_TRUE(pPeer->WaitForClientClose(MS_CLIENT_CLOSE));
    EXPECT_EQ(sHandshake + sRequest + (bPast ? sRequest : ""), pPeer->Received()) << "nothing sent while the debt was owed";
}

TEST(WriteOff, ATelemetryReplyOfWhichNothingComesIsWrittenOffAfterThirtySecondsOrTwoTimeouts)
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
                                                         Reply(sBlock)));
        CWatched<CTelemetrySocket> channel;
        ASSERT_TRUE(channel.Connect(TestAddress()));
        std::vector<BYTE> vbBlock(CB_RAW_BLOCK_MAX);
        ExpectWrittenOffOnlyPast(&channel, &peer, age, [&] {
            return channel.GetRawBlock(vbBlock.data()) == static_cast<int>(sBlock.size()) &&
                   memcmp(vbBlock.data(), sBlock.data(), sBlock.size()) == 0;
        });
        channel.Close();
        ExpectRequests(&peer, TELEMETRY_HELLO_BYTES, RAW_BLOCK, age.bPast);
    }
}

TEST(WriteOff, AnRcodeAnswerOfWhichNothingComesIsWrittenOffAfterThirtySecondsOrTwoTimeouts)
{
    const std::string sQuery = Text(ValueQuery("NL_Ticks"));
    for (const AGE& age : AGES) {
        SCOPED_TRACE(age.szName);
        // The piece: the echo, without the value.
        CScriptedPeer peer(RCODE_PORT, NeverAnswered(VersionScript(), sQuery, age, sQuery, sQuery + Text("2")));
        CWatched<CRcodeSocket> channel;
        ASSERT_TRUE(channel.Connect(TestAddress()));
        ExpectWrittenOffOnlyPast(&channel, &peer, age, [&] { return channel.GetVariable("NL_Ticks") == 2; });
        channel.Close();
        ExpectRequests(&peer, Text(ValueQuery("NL_Version")), sQuery, age.bPast);
    }
}

} // namespace

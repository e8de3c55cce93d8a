// Telemetry requests: the framing of one exchange, the retries while the device has nothing ready,
// the accepted lengths of each fetch, and the colour-data export, against a scripted telemetry server.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"
#include "kevuh25.h"
#include "tests/assertion_recorder.h"
#include "tests/guarded_buffer.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string COLOR_DATA(1, static_cast<char>(TELEMETRY_COLOR_DATA));
const std::string LARGE_IMAGE(1, static_cast<char>(TELEMETRY_LARGE_IMAGE));
const std::string RAW_BLOCK(1, static_cast<char>(TELEMETRY_RAW_BLOCK));

// A payload of cb bytes in a pattern of its own, not the one the caller's buffer starts with.
std::string Payload(int cb)
{
    std::string s(static_cast<size_t>(cb), '\0');
    for (int i = 0; i < cb; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(i * 13 + i / 256 + 5);
    return s;
}

bool Holds(const CGuardedBuffer& buffer, const std::string& s)
{
    for (size_t i = 0; i < s.size(); ++i)
        if (buffer[i] != static_cast<BYTE>(s[i]))
            return false;
    return true;
}

// The telemetry server's greeting, with any bytes that come in the same piece, then the exchanges
// of the test.
std::vector<PeerStep> Greeted(const std::vector<PeerStep>& exchanges, const std::string& sWithGreeting = "")
{
    std::vector<PeerStep> steps{Expect(" "), Send(Greeting(2, 51) + sWithGreeting)};
    steps.insert(steps.end(), exchanges.begin(), exchanges.end());
    return steps;
}

// A telemetry channel connected and greeted by a peer that then plays the given exchanges.
struct Session {
    explicit Session(const std::vector<PeerStep>& exchanges, const std::string& sWithGreeting = "")
        : peer(TELEMETRY_PORT, Greeted(exchanges, sWithGreeting)), bConnected(socket.Connect(TestAddress()))
    {
    }
    // Every byte the client sent after its greeting, once it has closed the channel.
    std::string Commands()
    {
        socket.Close();
        EXPECT_TRUE(peer.WaitForClientClose(5000));
        const std::string s = peer.Received();
        return s.empty() ? s : s.substr(1);
    }

    CScriptedPeer peer;
    CTelemetrySocket socket;
    bool bConnected;
};

// ---- Retries while the device answers length 0 ----

const int CB_SMALL_REPLY = 8;

int RequestSmall(CTelemetrySocket& socket, BYTE* pb)
{
    return socket.RequestWithRetry(TELEMETRY_COLOR_DATA, pb, CB_SMALL_REPLY) ? 1 : 0;
}

int RawBlock(CTelemetrySocket& socket, BYTE* pb) { return socket.GetRawBlock(pb); }

struct RetryCase {
    const char* szName;
    int (*pfnFetch)(CTelemetrySocket&, BYTE*);
    const std::string* psCommand;
    int cbBuffer;
    int cEmpty;    // length-0 answers before the reply
    int cbReply;   // the reply after them, 0 for none
    int nExpected; // the fetch's result (1 and 0 for true and false)
};

const RetryCase RETRY_CASES[] = {
    {"RequestWithRetry, one empty answer", RequestSmall, &COLOR_DATA, CB_SMALL_REPLY, 1, CB_SMALL_REPLY, 1},
    {"RequestWithRetry, ten empty answers", RequestSmall, &COLOR_DATA, CB_SMALL_REPLY, 10, CB_SMALL_REPLY, 1},
    {"RequestWithRetry, eleven empty answers", RequestSmall, &COLOR_DATA, CB_SMALL_REPLY, 11, 0, 0},
    {"GetRawBlock, one empty answer", RawBlock, &RAW_BLOCK, CB_RAW_BLOCK_MAX, 1, 20, 20},
    {"GetRawBlock, eleven empty answers", RawBlock, &RAW_BLOCK, CB_RAW_BLOCK_MAX, 11, 0, -1},
};

TEST(Telemetry, AsksAgainWhileTheDeviceAnswersEmptyAtMostElevenTimes)
{
    for (const RetryCase& c : RETRY_CASES) {
        SCOPED_TRACE(c.szName);
        std::vector<PeerStep> exchanges;
        for (int i = 0; i < c.cEmpty; ++i) {
            exchanges.push_back(Expect(*c.psCommand));
            exchanges.push_back(Send(Length(0)));
        }
        const std::string sPayload = Payload(c.cbReply);
        if (c.cbReply > 0) {
            exchanges.push_back(Expect(*c.psCommand));
            exchanges.push_back(Send(Reply(sPayload)));
        }
        Session session(exchanges);
        ASSERT_TRUE(session.bConnected);
        CGuardedBuffer buffer(static_cast<size_t>(c.cbBuffer));
        EXPECT_EQ(c.nExpected, c.pfnFetch(session.socket, buffer.Data()));
        EXPECT_TRUE(Holds(buffer, sPayload));
        EXPECT_TRUE(buffer.UntouchedFrom(sPayload.size()));
        EXPECT_TRUE(buffer.GuardsIntact());
        const int cCommands = c.cEmpty + (c.cbReply > 0 ? 1 : 0);
        EXPECT_EQ(Repeated(*c.psCommand, cCommands), session.Commands());
    }
}

// ---- Lengths out of range ----

const DWORD REJECTED_COLOR_DATA_LENGTHS[] = {
    CB_COLOR_DATA + 1, CB_COLOR_DATA - 1,
    0xFFFFFFFF,                 // -1
    0x80000000,                 // the most negative length
    CB_COLOR_DATA + 0x10000,    // right in its low 16 bits only
    CB_COLOR_DATA + 0x1000000,  // right in its low 24 bits only
};

TEST(Telemetry, ALengthOtherThanExpectedFailsAtOnceWithTheBufferUntouched)
{
    for (DWORD dwLength : REJECTED_COLOR_DATA_LENGTHS) {
        SCOPED_TRACE(dwLength);
        Session session({Expect(COLOR_DATA), Send(Length(static_cast<int>(dwLength)) + Payload(CB_COLOR_DATA + 1))});
        ASSERT_TRUE(session.bConnected);
        CGuardedBuffer buffer(CB_COLOR_DATA);
        EXPECT_FALSE(session.socket.RequestWithRetry(TELEMETRY_COLOR_DATA, buffer.Data(), CB_COLOR_DATA));
        EXPECT_TRUE(buffer.Untouched());
        EXPECT_TRUE(session.socket.IsOpen());
        EXPECT_EQ(COLOR_DATA, session.Commands()) << "one try only";
    }
}

struct RawBlockCase {
    int cbReply;
    int nExpected;
};

const RawBlockCase RAW_BLOCK_CASES[] = {
    {CB_RAW_BLOCK_MIN - 1, -1},
    {CB_RAW_BLOCK_MIN, CB_RAW_BLOCK_MIN},
    {CB_RAW_BLOCK_MAX, CB_RAW_BLOCK_MAX},
    {CB_RAW_BLOCK_MAX + 1, -1},
};

TEST(Telemetry, RawBlockAcceptsSixteenTo32000Bytes)
{
    for (const RawBlockCase& c : RAW_BLOCK_CASES) {
        SCOPED_TRACE(c.cbReply);
        const std::string sPayload = Payload(c.cbReply);
        Session session({Expect(RAW_BLOCK), Send(Reply(sPayload))});
        ASSERT_TRUE(session.bConnected);
        CGuardedBuffer buffer(CB_RAW_BLOCK_MAX);
        EXPECT_EQ(c.nExpected, session.socket.GetRawBlock(buffer.Data()));
        if (c.nExpected > 0) {
            EXPECT_TRUE(Holds(buffer, sPayload));
            EXPECT_TRUE(buffer.UntouchedFrom(sPayload.size()));
        } else {
            EXPECT_TRUE(buffer.Untouched());
        }
        EXPECT_TRUE(buffer.GuardsIntact());
        EXPECT_EQ(RAW_BLOCK, session.Commands()) << "a failure is not retried";
    }
}

// ---- The fetches ----

struct LargeImageCase {
    const char* szFirstWord;
    bool bExpected;
};

const LargeImageCase LARGE_IMAGE_CASES[] = {
    {"\x10\x00\x01\x05", true},
    {"\x05\x01\x00\x10", false}, // the magic word read in the other byte order
    {"\x10\x00\x01\x04", false},
    {"\x00\x00\x01\x05", false},
};

TEST(Telemetry, LargeImageChecksItsFirstWordAndStoresThePacketAnyway)
{
    for (const LargeImageCase& c : LARGE_IMAGE_CASES) {
        SCOPED_TRACE(c.bExpected);
        const std::string sPacket = std::string(c.szFirstWord, 4) + Payload(CB_LARGE_IMAGE - 4);
        Session session({Expect(LARGE_IMAGE), Send(Reply(sPacket))});
        ASSERT_TRUE(session.bConnected);
        CGuardedBuffer buffer(CB_LARGE_IMAGE);
        EXPECT_EQ(c.bExpected, session.socket.GetLargeImage(buffer.Data()));
        EXPECT_TRUE(Holds(buffer, sPacket));
        EXPECT_TRUE(buffer.GuardsIntact());
        EXPECT_EQ(LARGE_IMAGE, session.Commands());
    }
}

TEST(Telemetry, ColorDataClearsTheFirstSixteenCellsOfTheBottomRow)
{
    Session session({Expect(COLOR_DATA), Send(Reply(std::string(CB_COLOR_DATA, '\xFF')))});
    ASSERT_TRUE(session.bConnected);
    CGuardedBuffer buffer(CB_COLOR_DATA);
    ASSERT_TRUE(session.socket.GetColorData(buffer.Data()));
    for (int i = 0; i < CB_COLOR_DATA; ++i) {
        const bool bCleared = i >= 6248 && i < 6248 + 16;
        ASSERT_EQ(bCleared ? 0x00 : 0xFF, buffer[static_cast<size_t>(i)]) << "offset " << i;
    }
    EXPECT_TRUE(buffer.GuardsIntact());
}

// The one path here that waits out the receive window.
TEST(Telemetry, APayloadThatStopsArrivingFailsAndKeepsWhatCame)
{
    const std::string sPart = Payload(100);
    Session session({Expect(COLOR_DATA), Send(Length(CB_COLOR_DATA) + sPart)});
    ASSERT_TRUE(session.bConnected);
    CGuardedBuffer buffer(CB_COLOR_DATA);
    EXPECT_FALSE(session.socket.GetColorData(buffer.Data()));
    EXPECT_TRUE(Holds(buffer, sPart));
    EXPECT_TRUE(buffer.UntouchedFrom(sPart.size())) << "a failed fetch clears nothing";
    EXPECT_TRUE(buffer.GuardsIntact());
    EXPECT_TRUE(session.socket.IsOpen());
    EXPECT_EQ(COLOR_DATA, session.Commands());
}

// ---- One exchange ----

TEST(Telemetry, EachRequestFirstDropsStaleInput)
{
    // The stale reply comes with the greeting, so it has arrived before the first request; the
    // payload of the rejected reply comes with its length.
    Session session({Expect(COLOR_DATA), Send(Reply("fresh!")), Expect(COLOR_DATA), Send(Reply("far too long")),
                     Expect(COLOR_DATA), Send(Reply("again"))},
                    Reply("old"));
    ASSERT_TRUE(session.bConnected);
    CGuardedBuffer buffer(8);
    ASSERT_EQ(6, session.socket.Request(TELEMETRY_COLOR_DATA, buffer.Data(), 1, 8));
    EXPECT_TRUE(Holds(buffer, "fresh!"));
    EXPECT_EQ(-1, session.socket.Request(TELEMETRY_COLOR_DATA, buffer.Data(), 1, 8));
    ASSERT_EQ(5, session.socket.Request(TELEMETRY_COLOR_DATA, buffer.Data(), 1, 8));
    EXPECT_TRUE(Holds(buffer, "again!")) << "five bytes written over the first reply";
    EXPECT_TRUE(buffer.GuardsIntact());
    EXPECT_EQ(Repeated(COLOR_DATA, 3), session.Commands());
}

TEST(Telemetry, BytesThatComeWithAnEmptyAnswerAreNeverTakenForAReply)
{
    // The answer's length and whatever follows it come in one receive; what follows is stale.
    const std::string sFresh = Payload(CB_RAW_BLOCK_MIN);
    Session session({Expect(RAW_BLOCK), Send(Length(0) + Length(4) + "next"), Expect(RAW_BLOCK), Send(Reply(sFresh))});
    ASSERT_TRUE(session.bConnected);
    CGuardedBuffer buffer(CB_RAW_BLOCK_MAX);
    EXPECT_EQ(0, session.socket.Request(TELEMETRY_RAW_BLOCK, buffer.Data(), CB_RAW_BLOCK_MIN, CB_RAW_BLOCK_MAX));
    EXPECT_TRUE(buffer.Untouched());
    EXPECT_EQ(CB_RAW_BLOCK_MIN,
              session.socket.Request(TELEMETRY_RAW_BLOCK, buffer.Data(), CB_RAW_BLOCK_MIN, CB_RAW_BLOCK_MAX));
    EXPECT_TRUE(Holds(buffer, sFresh));
}

// ---- The colour-data export ----

TEST(Telemetry, ColorDataExportFailsOnAClosedChannel)
{
    CAssertionRecorder recorder;
    CGuardedBuffer buffer(CB_COLOR_DATA);
    EXPECT_EQ(0, KEVU_GetColorData(buffer.Data()));
    EXPECT_TRUE(buffer.Untouched());
    if (ASSERTIONS_ENABLED) {
        // The purge and the send of the request each find the channel closed.
        const std::string sOpen = "kevuh25: m_hSocket != INVALID_SOCKET";
        EXPECT_EQ(std::vector<std::string>(2, sOpen), CAssertionRecorder::Reports());
    }
}

TEST(Telemetry, ColorDataExportWantsExactlyOneMap)
{
    const std::string sMap = Payload(CB_COLOR_DATA);
    // The reply of the wrong length is taken whole before the next request goes out.
    CScriptedPeer peer(TELEMETRY_PORT, Greeted({Expect(COLOR_DATA), Send(Reply(std::string(CB_COLOR_DATA - 1, 'x'))),
                                                Expect(COLOR_DATA), Send(Reply(sMap))}));
    ASSERT_EQ(-1, KEVU_Connect(TestAddress(), 0));
    CGuardedBuffer buffer(CB_COLOR_DATA);
    EXPECT_EQ(0, KEVU_GetColorData(buffer.Data()));
    EXPECT_TRUE(theTelemetrySocket.IsOpen()) << "a failed fetch leaves the channel open";
    EXPECT_EQ(-1, KEVU_GetColorData(buffer.Data()));
    std::string sExpected = sMap;
    sExpected.replace(6248, 16, 16, '\0');
    EXPECT_TRUE(Holds(buffer, sExpected));
    EXPECT_TRUE(buffer.GuardsIntact());
    KEVU_Disconnect();
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
}

} // namespace

// The pauses and purges that leave no trace in what a device receives: seen through the stand-in's
// call log, so that a pause of the wrong length or a purge left out fails here. Also the order of
// the clean-up when the library is unloaded.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"
#include "kevuh25.h"
#include "platform/posix/test_hooks.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Lines;

const std::string COLOR_DATA(1, static_cast<char>(TELEMETRY_COLOR_DATA));
const std::string RAW_BLOCK(1, static_cast<char>(TELEMETRY_RAW_BLOCK));
const std::string PURGE = "FIONREAD";
const std::string PAUSE = "Sleep 10";

// The calls that a piece of work makes on this thread.
Lines CallsOf(const std::function<void()>& work)
{
    winapi_hooks::StartCallLog();
    work();
    return winapi_hooks::StopCallLog();
}

std::string SendOf(const std::string& sBytes)
{
    return "send " + std::to_string(sBytes.size());
}

// lines cTimes over.
Lines Times(const Lines& lines, int cTimes)
{
    Lines all;
    for (int i = 0; i < cTimes; ++i)
        all.insert(all.end(), lines.begin(), lines.end());
    return all;
}

Lines Then(Lines first, const Lines& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A channel connected without its greeting or version check.
template <class TSocket, unsigned short PORT>
class CBareSocket : public TSocket {
public:
    bool Connect() { return this->CClientSocket::Connect(TestAddress(), PORT); }
    bool HasInput() { return WaitReadable(this->m_hSocket, 0); }
    bool WaitForInput() { return WaitReadable(this->m_hSocket, 5000); }
};

typedef CBareSocket<CTelemetrySocket, TELEMETRY_PORT> CBareTelemetry;
typedef CBareSocket<CRcodeSocket, RCODE_PORT> CBareRcode;

// Pauses are logged but not waited for, and every hook is back to normal after each test.
class CLoggedPauses : public testing::Test {
protected:
    void SetUp() override { winapi_hooks::SkipSleeps(true); }
    void TearDown() override
    {
        winapi_hooks::SkipSleeps(false);
        winapi_hooks::PauseAfterConnect(0);
        winapi_hooks::StopCallLog();
    }
};
typedef CLoggedPauses Pauses;
typedef CLoggedPauses Purges;

// ---- The pause after each empty answer ----

struct RetryCase {
    const char* szName;
    int cEmpty;
    bool bExpected;
};

const RetryCase RETRY_CASES[] = {
    {"answered at once", 0, true},
    {"answered after three empty answers", 3, true},
    {"answered on the last try", 10, true},
    {"never answered: the 11th empty answer is paused after too", 11, false},
};

// A telemetry peer that answers sCommand cEmpty times with nothing, then with sPayload.
std::vector<PeerStep> EmptyThenAnswer(const std::string& sCommand, int cEmpty, const std::string& sPayload)
{
    std::vector<PeerStep> script;
    for (int i = 0; i < cEmpty; ++i) {
        script.push_back(Expect(sCommand));
        script.push_back(Send(Length(0)));
    }
    if (cEmpty < 11) {
        script.push_back(Expect(sCommand));
        script.push_back(Send(Reply(sPayload)));
    }
    return script;
}

TEST_F(Pauses, EachEmptyAnswerIsFollowedByTenMilliseconds)
{
    for (const RetryCase& c : RETRY_CASES) {
        SCOPED_TRACE(c.szName);
        const Lines tryOnce = {PURGE, "send 1"};
        const Lines expected = Then(Times(Then(tryOnce, {PAUSE}), c.cEmpty), c.cEmpty < 11 ? tryOnce : Lines());
        {
            CScriptedPeer peer(TELEMETRY_PORT, EmptyThenAnswer(COLOR_DATA, c.cEmpty, std::string(CB_COLOR_DATA, 'm')));
            CBareTelemetry socket;
            ASSERT_TRUE(socket.Connect());
            BYTE abMap[CB_COLOR_DATA];
            bool bFetched = false;
            EXPECT_EQ(expected, CallsOf([&] { bFetched = socket.GetColorData(abMap); })) << "the colour map";
            EXPECT_EQ(c.bExpected, bFetched);
        }
        {
            CScriptedPeer peer(TELEMETRY_PORT, EmptyThenAnswer(RAW_BLOCK, c.cEmpty, std::string(CB_RAW_BLOCK_MIN, 'r')));
            CBareTelemetry socket;
            ASSERT_TRUE(socket.Connect());
            BYTE abBlock[CB_RAW_BLOCK_MAX];
            int cb = 0;
            EXPECT_EQ(expected, CallsOf([&] { cb = socket.GetRawBlock(abBlock); })) << "the raw block";
            EXPECT_EQ(c.bExpected ? CB_RAW_BLOCK_MIN : -1, cb);
        }
    }
}

// ---- Telemetry arrays ----

TEST_F(Pauses, AnArrayDefinitionPurgesAfterEachElementThenPausesAndPurges)
{
    CScriptedPeer peer(RCODE_PORT, {});
    CBareRcode socket;
    ASSERT_TRUE(socket.Connect());
    const Lines expected = {SendOf(Text("SET _telem_array21 21")), SendOf(Text("NL_DIM _telem_array21 4")),
                            SendOf(Text("NL_SETVARADDR _telem_array21 0 NL_Ticks")), PURGE,
                            SendOf(Text("NL_SETVARADDR _telem_array21 1 NL_BallX")), PURGE, PAUSE, PURGE};
    EXPECT_EQ(expected, CallsOf([&] { EXPECT_TRUE(socket.DefineTelemetryArray(21, "NL_Ticks;NL_BallX", 4)); }));
}

TEST_F(Pauses, AnArrayReadPausesBeforeItsPurgeOnlyWhenTheLengthIsWrong)
{
    const std::string sRequest = {static_cast<char>(TELEMETRY_ARRAY), 21};
    struct ReadCase {
        const char* szName;
        std::string sReply;
        bool bExpected;
        Lines expected;
    } const cases[] = {
        {"the array's own length", Reply("abcd"), true, {PURGE, "send 2"}},
        {"another length", Reply("abcdef"), false, {PURGE, "send 2", PAUSE, PURGE}},
        {"an empty answer", Length(0), false, {PURGE, "send 2", PAUSE, PURGE}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CScriptedPeer peer(TELEMETRY_PORT, {Expect(sRequest), Send(c.sReply)});
        CBareTelemetry socket;
        ASSERT_TRUE(socket.Connect());
        char ach[4];
        EXPECT_EQ(c.expected, CallsOf([&] { EXPECT_EQ(c.bExpected, socket.ReadTelemetryArray(21, ach, 4)); }));
    }
}

// ---- The Rcode channel ----

TEST_F(Pauses, TheRcodeConnectPausesHalfASecondThenPurgesBeforeTheVersionQuery)
{
    const std::string sQuery = Text("PRINT:%d:NL_Version");
    CScriptedPeer peer(RCODE_PORT, {Send(Text("welcome")), Expect(sQuery), Send(sQuery + Text("300"))});
    CRcodeSocket socket;
    // The purge after the pause throws the interpreter's welcome away: without it, the welcome
    // would be read as the echo and the version query would fail.
    winapi_hooks::PauseAfterConnect(200);
    const Lines calls = CallsOf([&] { EXPECT_TRUE(socket.Connect(TestAddress())); });
    EXPECT_EQ(Lines({"Sleep 500", PURGE, PURGE, SendOf(sQuery)}), calls);
}

TEST_F(Pauses, AHandlesRcodeConnectAsksAtOnceAndPausesNever)
{
    const std::string sQuery = Text("PRINT:%d:NL_Version");
    struct PromptCase {
        const char* szName;
        std::vector<PeerStep> script;
        Lines expected;
    } const cases[] = {
        {"answered", {Send(Text("welcome")), Expect(sQuery), Send(sQuery + Text("300"))}, {PURGE, SendOf(sQuery)}},
        // The wait for the echo is the pause: the second query follows it with the paused
        // connect's purges.
        {"the first query unanswered",
         {Expect(sQuery), Expect(sQuery), Send(sQuery + Text("300"))},
         {PURGE, SendOf(sQuery), PURGE, PURGE, SendOf(sQuery)}},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CScriptedPeer peer(RCODE_PORT, c.script);
        // As a handle's channel, whose pauses are slices of Sleep that a cancel can cut short.
        CCallControl control;
        CRcodeSocket socket;
        socket.SetCallControl(&control);
        const Lines calls = CallsOf([&] { EXPECT_TRUE(socket.Connect(TestAddress(), NULL, RCODE_CONNECT_PROMPT)); });
        EXPECT_EQ(c.expected, calls);
    }
}

TEST_F(Purges, AVariableQueryThrowsAwayAStaleAnswerToTheSameQuery)
{
    const std::string sQuery = Text("PRINT:%d:NL_Battery");
    CScriptedPeer peer(RCODE_PORT, {Send(sQuery + Text("7")), Expect(sQuery), Send(sQuery + Text("42"))});
    CBareRcode socket;
    ASSERT_TRUE(socket.Connect());
    ASSERT_TRUE(socket.WaitForInput());
    EXPECT_EQ(42, socket.GetVariable("NL_Battery"));
}

TEST_F(Purges, TheTelemetryGreetingIsReadOnlyAfterAPurge)
{
    // Bytes the device sent as it accepted, before the hello, are no part of the greeting.
    CScriptedPeer peer(TELEMETRY_PORT, {Send("stale"), Expect(" "), Send(Greeting(2, 51))});
    CTelemetrySocket socket;
    winapi_hooks::PauseAfterConnect(200);
    EXPECT_TRUE(socket.Connect(TestAddress()));
}

TEST_F(Purges, AValueQueryPurgesTheTelemetryChannelThenTheRcodeChannel)
{
    const std::string sVersion = Text("PRINT:%d:NL_Version");
    const std::string sBattery = Text("PRINT:%d:NL_Battery");
    CScriptedPeer telemetry(TELEMETRY_PORT, {Expect(" "), Send(Greeting(2, 51)), Send("stale telemetry")});
    CScriptedPeer rcode(RCODE_PORT, {Expect(sVersion), Send(sVersion + Text("300")), Expect(sBattery),
                                     Send(sBattery + Text("42"))});
    ASSERT_EQ(-1, KEVU_Connect(TestAddress(), 1));
    ASSERT_TRUE(telemetry.Finish());
    char szValue[256];
    const Lines calls = CallsOf([&] { EXPECT_EQ(-1, KEVU_GetValue("NL_Battery", szValue)); });
    EXPECT_EQ(Lines({PURGE, PURGE, SendOf(sBattery)}), calls);
    EXPECT_EQ("42", std::string(szValue, 2));
}

// ---- Unloading ----

TEST(Unload, WindowsSocketsIsCleanedUpBeforeTheChannelsAreDestroyed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // At exit the clean-up registered at start-up runs before the destructors of the channels,
    // which were built before it; a channel still open closes its socket after the clean-up.
    EXPECT_EXIT(
        {
            CScriptedPeer peer(TELEMETRY_PORT, {});
            if (!theTelemetrySocket.CClientSocket::Connect(TestAddress(), TELEMETRY_PORT))
                std::exit(2);
            winapi_hooks::StartCallLog(true);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "call: WSACleanup.*call: closesocket");
}

} // namespace

// A command's answer as fast as it comes, through the shared library: the first reply string has
// the wait it is given, the rest come until the handle's quiet gap passes; a string after the gap
// is the next read's; the gap grows with the answer times of a slow link; the wait can be
// cancelled, and a handle that heals connects again before it waits.
#include "kevu/kevu.h"
#include "kevuh25.h"
#include "tests/device_scripts.h"
#include "tests/real_time.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The quiet gap's floor, as kevu.h gives it.
const int MS_GAP_FLOOR = 50;

// How much shorter than the peer's pause the handle may measure an answer time: the handle reads
// its clock a moment after it sends or reads, and a busy machine can make that moment a few ms.
const int MS_CLOCK_SLACK = 20;

// The least gap a link whose slowest answer takes msPause may give.
int MsGapAtLeast(int msPause)
{
    const int msGap = 2 * (msPause - MS_CLOCK_SLACK);
    return msGap > MS_GAP_FLOOR ? msGap : MS_GAP_FLOOR;
}

// A handle on the test's device with its Rcode channel, closed at the end of its scope.
struct CRcodeHandle {
    kevu_device* p = nullptr;
    int nResult;
    CRcodeHandle() { nResult = kevu_open_bytes(TestAddress(), 1, &p, nullptr); }
    ~CRcodeHandle() { kevu_close(p); }
    CRcodeHandle(const CRcodeHandle&) = delete;
    CRcodeHandle& operator=(const CRcodeHandle&) = delete;
};

// The strings of one answer: the first within msFirstWait, then each within the quiet gap, until
// a read times out; that read's result in *pnEnd.
std::vector<std::string> Answer(kevu_device* p, int msFirstWait, int* pnEnd)
{
    std::vector<std::string> vs;
    char sz[64];
    int nResult = kevu_receive_text_timeout(p, sz, sizeof sz, msFirstWait);
    for (; nResult == KEVU_OK; nResult = kevu_receive_text_timeout(p, sz, sizeof sz, kevu_quiet_gap(p)))
        vs.push_back(sz);
    *pnEnd = nResult;
    return vs;
}

// The interpreter's side of a connect whose version query it answers after msEcho, and whose value
// after msValue more: a link (or a device) that slow.
std::vector<PeerStep> SlowVersionScript(int msEcho, int msValue)
{
    return {Expect(Text(ValueQuery("NL_Version"))), Pause(msEcho), Send(Text(ValueQuery("NL_Version"))),
            Pause(msValue), Send(Text("260"))};
}

TEST(Replies, TheStringsOfAnAnswerAreCollectedAndOneAfterTheGapIsTheNextReads)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    // The strings come a little apart, well within the gap; the late one only once the test has
    // seen the answer end, so that it comes after the gap however busy the machine is.
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Expect(Text("LIST")), Send(Text("LIST\r\n")), Pause(5),
                                                               Send(Text("a = 1")), Pause(5), Send(Text("b = 2")), Hold(),
                                                               Send(Text("late"))}}));
    CRcodeHandle handle;
    ASSERT_EQ(KEVU_OK, handle.nResult);
    ASSERT_EQ(KEVU_OK, kevu_send(handle.p, "LIST"));
    int nEnd = KEVU_OK;
    EXPECT_EQ((std::vector<std::string>{"LIST\r\n", "a = 1", "b = 2"}), Answer(handle.p, KEVU_WAIT_WINDOW, &nEnd));
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, nEnd) << "the answer ends when the gap passes";
    ASSERT_TRUE(rcode.WaitForHold());
    rcode.Release();
    char sz[16];
    EXPECT_EQ(KEVU_OK, kevu_receive_text_timeout(handle.p, sz, sizeof sz, 10000));
    EXPECT_STREQ("late", sz) << "the string after the gap was left waiting, not lost";
    EXPECT_TRUE(rcode.Finish());
}

TEST(Replies, TheFirstStringHasTheWaitItIsGivenAndNothingIsTakenWhenItEnds)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    // The answer comes later than any receive window lasts.
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Expect(Text("MOVE 10")), Pause(2500),
                                                               Send(Text("MOVE 10") + Text("DONE"))}}));
    CRcodeHandle handle;
    ASSERT_EQ(KEVU_OK, handle.nResult);
    ASSERT_EQ(KEVU_OK, kevu_send(handle.p, "MOVE 10"));
    char sz[16] = "untouched";
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, kevu_receive_text_timeout(handle.p, sz, sizeof sz, 0))
        << "a wait of 0 takes only what has arrived";
    int nEnd = KEVU_OK;
    EXPECT_EQ((std::vector<std::string>{"MOVE 10", "DONE"}), Answer(handle.p, 20000, &nEnd));
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, nEnd);
    EXPECT_TRUE(rcode.Finish());
}

TEST(Replies, ACancelStopsTheWaitAndTheAnswerIsStillTheNextReads)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Hold(), Send(Text("late"))}}));
    CRcodeHandle handle;
    ASSERT_EQ(KEVU_OK, handle.nResult);
    char sz[16];
    int nResult = KEVU_OK;
    const RealClock::time_point tStart = RealClock::now();
    std::thread waiter([&] { nResult = kevu_receive_text_timeout(handle.p, sz, sizeof sz, 600000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kevu_cancel(handle.p);
    waiter.join();
    EXPECT_EQ(KEVU_ERROR_CANCELLED, nResult);
    EXPECT_LT(SecondsSince(tStart), 300.0) << "the cancel, not the wait's end, stopped it";
    ASSERT_TRUE(rcode.WaitForHold());
    rcode.Release();
    EXPECT_EQ(KEVU_OK, kevu_receive_text_timeout(handle.p, sz, sizeof sz, 10000));
    EXPECT_STREQ("late", sz);
}

struct GapCase {
    const char* szName;
    std::vector<PeerStep> rcode;
    // Whether a value query follows the connect.
    bool bValueQuery;
    // The longest pause of the peer before a string of an answer.
    int msPause;
};

TEST(Replies, TheGapIsTwiceTheLongestAnswerTimeOfTheLinkAndAtLeastItsFloor)
{
    const GapCase cases[] = {
        {"an answer at once", VersionScript(), false, 0},
        {"an echo 150 ms after the query", SlowVersionScript(150, 0), false, 150},
        {"a value 200 ms after its echo", SlowVersionScript(0, 200), false, 200},
        // A value query measures the link as the version check does.
        {"a value query answered slowly", Joined({VersionScript(), {Expect(Text(ValueQuery("v"))), Pause(250),
                                                                     Send(Text(ValueQuery("v")) + Text("1"))}}),
         true, 250},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
        CScriptedPeer rcode(RCODE_PORT, c.rcode);
        CRcodeHandle handle;
        ASSERT_EQ(KEVU_OK, handle.nResult);
        char sz[16];
        if (c.bValueQuery) {
            EXPECT_EQ(KEVU_OK, kevu_value_text(handle.p, "v", sz, sizeof sz));
        }
        EXPECT_GE(kevu_quiet_gap(handle.p), MsGapAtLeast(c.msPause));
        EXPECT_TRUE(rcode.Finish());
    }
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_quiet_gap(nullptr));
}

TEST(Replies, OnASlowLinkStringsFurtherApartThanTheFloorAreOneAnswer)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    // A link that takes 200 ms to answer gives a gap of about 400 ms: strings 120 ms apart are
    // still one answer, where the floor alone would have ended it after the first.
    CScriptedPeer rcode(RCODE_PORT, Joined({SlowVersionScript(200, 0), {Expect(Text("LIST")), Send(Text("LIST")),
                                                                         Pause(120), Send(Text("a = 1")), Pause(120),
                                                                         Send(Text("b = 2"))}}));
    CRcodeHandle handle;
    ASSERT_EQ(KEVU_OK, handle.nResult);
    ASSERT_GE(kevu_quiet_gap(handle.p), MsGapAtLeast(200));
    ASSERT_EQ(KEVU_OK, kevu_send(handle.p, "LIST"));
    int nEnd = KEVU_OK;
    EXPECT_EQ((std::vector<std::string>{"LIST", "a = 1", "b = 2"}), Answer(handle.p, KEVU_WAIT_WINDOW, &nEnd));
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, nEnd);
}

TEST(Replies, AHandleThatHealsConnectsAgainBeforeItWaits)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Close(), Hold(), Accept()}, VersionScript(),
                                            {Expect(Text("SET a 1")), Send(Text("SET a 1") + Text("OK"))}}));
    CRcodeHandle handle;
    ASSERT_EQ(KEVU_OK, handle.nResult);
    // The device closes the connection while the handle waits for a string; healing from then on,
    // the handle connects again for its next call.
    char sz[16];
    EXPECT_EQ(KEVU_ERROR_CLOSED, kevu_receive_text_timeout(handle.p, sz, sizeof sz, 60000));
    kevu_set_reconnect(handle.p, 1);
    ASSERT_TRUE(rcode.WaitForHold());
    rcode.Release();
    EXPECT_EQ(KEVU_OK, kevu_send(handle.p, "SET a 1"));
    int nEnd = KEVU_OK;
    EXPECT_EQ((std::vector<std::string>{"SET a 1", "OK"}), Answer(handle.p, KEVU_WAIT_WINDOW, &nEnd));
    EXPECT_EQ(1, kevu_reconnects(handle.p));
    EXPECT_TRUE(rcode.Finish());
}

TEST(Replies, RefusesBadArguments)
{
    char sz[16];
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_receive_text_timeout(nullptr, sz, sizeof sz, 0));
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CScriptedPeer rcode(RCODE_PORT, VersionScript());
    CRcodeHandle handle;
    ASSERT_EQ(KEVU_OK, handle.nResult);
    for (int ms : {KEVU_WAIT_WINDOW - 1, KEVU_TIMEOUT_MAX + 1})
        EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_receive_text_timeout(handle.p, sz, sizeof sz, ms)) << ms;
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_receive_text_timeout(handle.p, nullptr, 16, 0));
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_receive_text_timeout(handle.p, sz, 0, 0));
}

} // namespace

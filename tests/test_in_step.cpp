// Channels in step: a reply that comes too late for its call, or the rest of one that a timeout cut
// off, is taken before the next request goes out, so that no call ever hands back an earlier
// request's reply as its own; the bounds of a call; a timeout a program sets; the stack a call
// needs. Through kevu.h, and through the nine exports where they fetch the same way.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"
#include "kevu/kevu.h"
#include "kevuh25.h"
#include "simulator/device.h"
#include "tests/device_scripts.h"
#include "tests/memory_dc.h"
#include "tests/real_time.h"
#include "tests/scripted_peer.h"
#include "tests/small_stack.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A first call that is not to wait out its window gives up at this timeout: short, but time enough
// for the first part of a cut-off reply, sent at once, to come within it on a busy machine (should
// it come later, the whole reply is late, which the call holds to as well). What comes late is
// held by the peer (Hold) until the call has given up.
const int MS_GIVE_UP = 300;

const std::string LARGE_IMAGE(1, static_cast<char>(TELEMETRY_LARGE_IMAGE));
const std::string COLOR_DATA(1, static_cast<char>(TELEMETRY_COLOR_DATA));
const std::string RAW_BLOCK(1, static_cast<char>(TELEMETRY_RAW_BLOCK));
const std::string ARRAY_21 = {static_cast<char>(TELEMETRY_ARRAY), 21};
const std::string MAGIC("\x10\x00\x01\x05", 4);

// A payload of cb bytes that tells replies apart by their seed; a frame keeps its magic word.
std::string Payload(int cb, int nSeed, bool bFrame)
{
    std::string s(static_cast<size_t>(cb), '\0');
    for (int i = 0; i < cb; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(i * 11 + nSeed * 37);
    if (bFrame)
        s.replace(0, 4, MAGIC);
    return s;
}

// A handle on the test's devices: only the telemetry channel, or both.
struct CHandle {
    kevu_device* p = nullptr;
    int nResult;
    explicit CHandle(bool bRcode, int msTimeout = 0)
        : nResult(kevu_open_timeout(TestAddressText().c_str(), bRcode ? 1 : 0, msTimeout, &p, nullptr))
    {
    }
    ~CHandle() { kevu_close(p); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
};

// One kind of telemetry fetch through kevu.h: what it sends, how long its reply is, and the call
// that stores the payload (or what kevu.h makes of it) into a buffer of the reply's size.
struct FETCH {
    const char* szName;
    const std::string* psRequest;
    int cbPayload;
    bool bFrame;
    int (*pfnFetch)(kevu_device* p, std::string* ps);
};

int FetchMap(kevu_device* p, std::string* ps)
{
    ps->resize(CB_COLOR_DATA);
    return kevu_color_map(p, reinterpret_cast<unsigned char*>(&(*ps)[0]));
}

int FetchRawBlock(kevu_device* p, std::string* ps)
{
    ps->resize(CB_RAW_BLOCK_MAX);
    int cb = 0;
    const int nResult = kevu_raw_block(p, reinterpret_cast<unsigned char*>(&(*ps)[0]), &cb);
    ps->resize(static_cast<size_t>(cb));
    return nResult;
}

const int C_ARRAY_VALUES = 8;

int FetchArray(kevu_device* p, std::string* ps)
{
    short asValues[C_ARRAY_VALUES];
    const int nResult = kevu_read_array(p, 21, asValues, C_ARRAY_VALUES);
    ps->assign(reinterpret_cast<const char*>(asValues), sizeof asValues);
    return nResult;
}

// The frame packet itself cannot be seen through kevu.h: its bottom-up picture can, and a
// picture is told apart from another by its bytes.
int FetchFrame(kevu_device* p, std::string* ps)
{
    ps->resize(KEVU_FRAME_BYTES);
    return kevu_frame(p, reinterpret_cast<unsigned char*>(&(*ps)[0]), KEVU_LAYOUT_BGR_BOTTOM_UP);
}

std::string PictureOf(const std::string& sPacket)
{
    std::string s(CB_LARGE_IMAGE_BITMAP, '\0');
    DecodeLargeImage(reinterpret_cast<BYTE*>(&s[0]), reinterpret_cast<const BYTE*>(sPacket.data()));
    return s;
}

// What a fetch stores for a payload: the picture of a frame, the map with its cleared cells.
std::string StoredFor(const FETCH& fetch, const std::string& sPayload)
{
    if (fetch.bFrame)
        return PictureOf(sPayload);
    if (fetch.psRequest == &COLOR_DATA)
        return std::string(sPayload).replace(OFFSET_COLOR_DATA_CLEARED, CB_COLOR_DATA_CLEARED, CB_COLOR_DATA_CLEARED, '\0');
    return sPayload;
}

const FETCH FETCHES[] = {
    {"frame", &LARGE_IMAGE, CB_LARGE_IMAGE, true, FetchFrame},
    {"colour map", &COLOR_DATA, CB_COLOR_DATA, false, FetchMap},
    {"raw block", &RAW_BLOCK, 1000, false, FetchRawBlock},
    {"array", &ARRAY_21, 2 * C_ARRAY_VALUES, false, FetchArray},
};

// How the reply to the first request goes wrong for its call.
struct FAULT {
    const char* szName;
    std::vector<PeerStep> (*pfnFirstReply)(const std::string& sReply);
};

std::vector<PeerStep> LateWhole(const std::string& sReply)
{
    return {Hold(), Send(sReply)};
}

// The length and half the payload, the rest only after the call has given up.
std::vector<PeerStep> CutMidPayload(const std::string& sReply)
{
    const size_t cbFirst = 4 + (sReply.size() - 4) / 2;
    return {Send(sReply.substr(0, cbFirst)), Hold(), Send(sReply.substr(cbFirst))};
}

// Half the length, the rest of the reply only after the call has given up.
std::vector<PeerStep> CutMidLength(const std::string& sReply)
{
    return {Send(sReply.substr(0, 2)), Hold(), Send(sReply.substr(2))};
}

const FAULT FAULTS[] = {
    {"late whole", LateWhole},
    {"cut off mid-payload", CutMidPayload},
    {"cut off mid-length", CutMidLength},
};

TEST(InStep, ALateOrCutOffReplyIsTakenBeforeTheNextRequestAndNeverHandedBack)
{
    for (const FETCH& fetch : FETCHES) {
        for (const FAULT& fault : FAULTS) {
            SCOPED_TRACE(std::string(fetch.szName) + ", " + fault.szName);
            const std::string sFirst = Payload(fetch.cbPayload, 1, fetch.bFrame);
            const std::string sSecond = Payload(fetch.cbPayload, 2, fetch.bFrame);
            CScriptedPeer peer(TELEMETRY_PORT, Joined({GreetingScript(), {Expect(*fetch.psRequest)},
                                                       fault.pfnFirstReply(Reply(sFirst)),
                                                       {Expect(*fetch.psRequest), Send(Reply(sSecond))}}));
            CHandle handle(false);
            ASSERT_EQ(KEVU_OK, handle.nResult);
            // The frame's first calls wait out their windows, the others give up sooner.
            ASSERT_EQ(KEVU_OK, kevu_set_timeout(handle.p, fetch.bFrame ? 0 : MS_GIVE_UP));
            std::string sGot;
            EXPECT_EQ(KEVU_ERROR_TIMEOUT, fetch.pfnFetch(handle.p, &sGot)) << "the first call gives up";
            peer.Release();
            ASSERT_EQ(KEVU_OK, kevu_set_timeout(handle.p, 0));
            EXPECT_EQ(KEVU_OK, fetch.pfnFetch(handle.p, &sGot));
            EXPECT_TRUE(sGot == StoredFor(fetch, sSecond)) << "the second call's reply, not the first's";
            EXPECT_TRUE(peer.Finish()) << peer.Failure();
        }
    }
}

TEST(InStep, ARefusedLengthsPayloadIsTakenBeforeTheNextRequest)
{
    // A map asked for, a block's length answered: the block's bytes, slow to come, are no length.
    const std::string sBlock = Payload(CB_RAW_BLOCK_MAX, 3, false);
    const std::string sMap = Payload(CB_COLOR_DATA, 4, false);
    CScriptedPeer peer(TELEMETRY_PORT,
                       Joined({GreetingScript(), {Expect(COLOR_DATA), Send(Reply(sBlock).substr(0, 1000)), Pause(300),
                                                  Send(Reply(sBlock).substr(1000)), Expect(COLOR_DATA), Send(Reply(sMap))}}));
    CHandle handle(false);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    std::string sGot;
    EXPECT_EQ(KEVU_ERROR_LENGTH, FetchMap(handle.p, &sGot));
    EXPECT_EQ(KEVU_OK, FetchMap(handle.p, &sGot));
    EXPECT_TRUE(sGot == StoredFor(FETCHES[1], sMap));
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
}

TEST(InStep, NothingIsSentWhileAnOwedReplyHasNotCome)
{
    // A device out of reach for several calls, that then answers what it was sent: every call in
    // between fails, whether it waits out a window or a timeout, and sends nothing, and the first
    // one after gets its own reply.
    const std::string sFirst = Payload(CB_COLOR_DATA, 5, false);
    const std::string sSecond = Payload(CB_COLOR_DATA, 6, false);
    CScriptedPeer peer(TELEMETRY_PORT, Joined({GreetingScript(), {Expect(COLOR_DATA), Hold(), Send(Reply(sFirst)),
                                                                  Expect(COLOR_DATA), Send(Reply(sSecond))}}));
    CHandle handle(false);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    std::string sGot;
    for (const int msTimeout : {MS_GIVE_UP, 0, MS_GIVE_UP}) {
        ASSERT_EQ(KEVU_OK, kevu_set_timeout(handle.p, msTimeout));
        EXPECT_EQ(KEVU_ERROR_TIMEOUT, FetchMap(handle.p, &sGot));
    }
    peer.Release();
    ASSERT_EQ(KEVU_OK, kevu_set_timeout(handle.p, 0));
    EXPECT_EQ(KEVU_OK, FetchMap(handle.p, &sGot));
    EXPECT_TRUE(sGot == StoredFor(FETCHES[1], sSecond));
    kevu_close(handle.p);
    handle.p = nullptr;
    EXPECT_TRUE(peer.WaitForClientClose(5000));
    EXPECT_EQ(TELEMETRY_HELLO_BYTES + COLOR_DATA + COLOR_DATA, peer.Received()) << "two requests, however many calls";
}

// ---- The value query ----

// The interpreter's answer to a value query: its echo, then the value.
std::string Answer(const std::string& sName, const std::string& sValue)
{
    return Text(ValueQuery(sName)) + Text(sValue);
}

TEST(InStep, IdenticalValueQueriesNeverTakeAnEarlierOnesLateAnswer)
{
    const std::string sQuery = Text(ValueQuery("NL_Ticks"));
    // The first call waits out its window, or gives up sooner at a timeout.
    struct Case {
        const char* szName;
        int msFirstTimeout;
        std::vector<PeerStep> firstAnswer;
    } const cases[] = {
        {"late whole", 0, {Hold(), Send(Answer("NL_Ticks", "1"))}},
        {"cut off after the echo", MS_GIVE_UP, {Send(sQuery), Hold(), Send(Text("1"))}},
        {"cut off mid-echo", MS_GIVE_UP, {Send(sQuery.substr(0, 5)), Hold(), Send(sQuery.substr(5) + Text("1"))}},
        {"cut off mid-value", MS_GIVE_UP, {Send(sQuery + "1"), Hold(), Send(Text("0"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
        CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Expect(sQuery)}, c.firstAnswer,
                                                {Expect(sQuery), Send(Answer("NL_Ticks", "2"))}}));
        CHandle handle(true);
        ASSERT_EQ(KEVU_OK, handle.nResult);
        ASSERT_EQ(KEVU_OK, kevu_set_timeout(handle.p, c.msFirstTimeout));
        int nValue = -1;
        EXPECT_EQ(KEVU_ERROR_TIMEOUT, kevu_variable(handle.p, "NL_Ticks", &nValue));
        rcode.Release();
        ASSERT_EQ(KEVU_OK, kevu_set_timeout(handle.p, 0));
        EXPECT_EQ(KEVU_OK, kevu_variable(handle.p, "NL_Ticks", &nValue));
        EXPECT_EQ(2, nValue);
        EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
    }
}

TEST(InStep, TheExportsTakeALateFrameAndALateValueBeforeTheirNextExchange)
{
    const std::string sFirst = Payload(CB_LARGE_IMAGE, 8, true);
    const std::string sSecond = Payload(CB_LARGE_IMAGE, 9, true);
    const std::string sQuery = Text(ValueQuery("NL_Ticks"));
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(), {Expect(LARGE_IMAGE)}, LateWhole(Reply(sFirst)),
                                                    {Expect(LARGE_IMAGE), Send(Reply(sSecond))}}));
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Expect(sQuery)}, LateWhole(Answer("NL_Ticks", "1")),
                                            {Expect(sQuery), Send(Answer("NL_Ticks", "2"))}}));
    ASSERT_EQ(-1, KEVU_Connect(TestAddress(), 1));
    CMemoryDc dc(CX_LARGE_IMAGE, CY_LARGE_IMAGE);
    ASSERT_TRUE(dc.IsReady());
    EXPECT_EQ(0, KEVU_GetLargeImage(dc.Handle()));
    telemetry.Release();
    EXPECT_EQ(-1, KEVU_GetLargeImage(dc.Handle()));
    EXPECT_EQ(0, memcmp(dc.Bits(), PictureOf(sSecond).data(), CB_LARGE_IMAGE_BITMAP)) << "the second frame is drawn";
    char szValue[256];
    EXPECT_EQ(0, KEVU_GetValue("NL_Ticks", szValue));
    rcode.Release();
    EXPECT_EQ(-1, KEVU_GetValue("NL_Ticks", szValue));
    EXPECT_EQ('2', szValue[0]);
    EXPECT_EQ(' ', szValue[1]);
    KEVU_Disconnect();
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
}

// ---- Bounds ----

TEST(Bounds, AValueThatTricklesInAfterItsEchoEndsWithinTheCallsWindow)
{
    std::vector<PeerStep> trickle = {Expect(Text(ValueQuery("v"))), Send(Text(ValueQuery("v")))};
    for (char ch : std::string("12345"))
        trickle.insert(trickle.end(), {Send(std::string(1, ch)), Pause(900)});
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), trickle}));
    CHandle handle(true);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    char szValue[16];
    const RealClock::time_point tStart = RealClock::now();
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, kevu_value_text(handle.p, "v", szValue, sizeof szValue));
    EXPECT_LE(SecondsSince(tStart), 2.5) << "one window for the echo and the value together";
}

TEST(Bounds, AFrameFetchAnsweredJustInsideEachWindowSucceedsWithinItsStatedLongest)
{
    // Ten empty answers, then the length and the payload, each inside the shortest window (1 s) by
    // a margin that a loaded machine keeps: a reply each call must wait for, every one taken.
    const int MS_INSIDE = 600;
    std::vector<PeerStep> slow = GreetingScript();
    for (int i = 0; i < 10; ++i)
        slow.insert(slow.end(), {Expect(LARGE_IMAGE), Pause(MS_INSIDE), Send(Length(0))});
    const std::string sFrame = Payload(CB_LARGE_IMAGE, 10, true);
    slow.insert(slow.end(), {Expect(LARGE_IMAGE), Pause(MS_INSIDE), Send(Length(CB_LARGE_IMAGE)), Pause(MS_INSIDE),
                             Send(sFrame)});
    CScriptedPeer peer(TELEMETRY_PORT, slow);
    CHandle handle(false);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    std::string sGot;
    const RealClock::time_point tStart = RealClock::now();
    EXPECT_EQ(KEVU_OK, FetchFrame(handle.p, &sGot));
    EXPECT_LE(SecondsSince(tStart), 24.1) << "the longest kevu.h states";
    EXPECT_TRUE(sGot == PictureOf(sFrame));
}

TEST(Timeout, ALinkSlowerThanTheWindowIsServedWithinTheTimeoutAndNoLonger)
{
    // Every reply, the greeting's included, comes 2.5 s after its request: past any window.
    const int MS_SLOW = 2500;
    const std::string sMap = Payload(CB_COLOR_DATA, 11, false);
    CScriptedPeer peer(TELEMETRY_PORT, {Expect(TELEMETRY_HELLO_BYTES), Pause(MS_SLOW), Send(Greeting(2, 51)),
                                        Expect(COLOR_DATA), Pause(MS_SLOW), Send(Reply(sMap)), Expect(COLOR_DATA)});
    CHandle handle(false, 4000);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    std::string sGot;
    EXPECT_EQ(KEVU_OK, FetchMap(handle.p, &sGot));
    EXPECT_TRUE(sGot == StoredFor(FETCHES[1], sMap));
    // The third exchange is never answered: the call's one deadline ends it.
    ASSERT_EQ(KEVU_OK, kevu_set_timeout(handle.p, 1500));
    const RealClock::time_point tStart = RealClock::now();
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, FetchMap(handle.p, &sGot));
    EXPECT_LE(SecondsSince(tStart), 1.9);
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_set_timeout(handle.p, -1));
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_set_timeout(nullptr, 1000));
    EXPECT_TRUE(peer.Finish()) << peer.Failure();
}

// ---- The stack ----

// Every kind of call on a handle, against the simulated device.
void CallEveryFunction(void* pvResult)
{
    std::string* psFailed = static_cast<std::string*>(pvResult);
    kevu_device* p = nullptr;
    if (kevu_open(TestAddressText().c_str(), 1, &p, nullptr) != KEVU_OK) {
        *psFailed = "kevu_open";
        return;
    }
    static unsigned char abPixels[KEVU_FRAME_BYTES];
    static unsigned char abMap[KEVU_COLOR_MAP_BYTES];
    static unsigned char abBlock[KEVU_RAW_BLOCK_BYTES];
    char szText[256];
    int nValue = 0;
    int cb = 0;
    short asValues[2];
    const struct {
        const char* szName;
        int nResult;
    } calls[] = {
        {"kevu_frame RGB", kevu_frame(p, abPixels, KEVU_LAYOUT_RGB)},
        {"kevu_frame BGR", kevu_frame(p, abPixels, KEVU_LAYOUT_BGR_BOTTOM_UP)},
        {"kevu_color_map", kevu_color_map(p, abMap)},
        {"kevu_color_picture", kevu_color_picture(abMap, abPixels, KEVU_LAYOUT_RGB)},
        {"kevu_raw_block", kevu_raw_block(p, abBlock, &cb)},
        {"kevu_value_text", kevu_value_text(p, "NL_Ticks", szText, sizeof szText)},
        {"kevu_variable", kevu_variable(p, "NL_Ticks", &nValue)},
        {"kevu_define_array", kevu_define_array(p, 21, "NL_Ticks;NL_Battery", 2)},
        {"kevu_read_array", kevu_read_array(p, 21, asValues, 2)},
        {"kevu_purge", kevu_purge(p)},
    };
    for (const auto& call : calls)
        if (call.nResult != KEVU_OK)
            *psFailed += std::string(call.szName) + " ";
    kevu_close(p);
}

TEST(Stack, EveryCallRunsOnAThreadWithA64KiBStack)
{
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    std::string sFailed;
    ASSERT_TRUE(RunOnSmallStack(CallEveryFunction, &sFailed, 64 * 1024));
    EXPECT_EQ("", sFailed);
    device.Stop();
}

} // namespace

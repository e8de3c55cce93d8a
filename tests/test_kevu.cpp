// The C interface, kevu.h, through the shared kevu library as a program links it: each exchange
// plays the same script through the nine exports and through a handle, and both must send the same
// bytes and agree on the outcome; every failure has its code; pictures come in the stated layouts;
// handles on four devices run in parallel.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"
#include "kevu/kevu.h"
#include "kevuh25.h"
#include "simulator/device.h"
#include "tests/device_scripts.h"
#include "tests/guarded_buffer.h"
#include "tests/memory_dc.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include "pictures/picture_reading.h"

#include <cerrno>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The length is stated, so the request is exactly one byte whatever the constant's value; the same
// byte serves as the peer's expected input and as the command passed to Answers.
const std::string LARGE_IMAGE(1, static_cast<char>(TELEMETRY_LARGE_IMAGE));
const std::string COLOR_DATA(1, static_cast<char>(TELEMETRY_COLOR_DATA));
// The length of 4 is needed because the second byte is zero: built from the literal alone, the
// string would end after its first byte and each packet made with it would be three bytes short.
const std::string MAGIC("\x10\x00\x01\x05", 4);

// Repeatable filler whose bytes depend on position. The term i / 251 keeps it from repeating every
// 256 bytes: with seed 1, byte 0 is 1 but byte 256 is 1792 + 1 + 1, which is 2 as a byte, so data
// displaced by 256 bytes does not compare equal. Different seeds keep the packets of different
// tests apart.
std::string Pattern(int cb, int nSeed)
{
    std::string s(static_cast<size_t>(cb), '\0');
    for (int i = 0; i < cb; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(i * 7 + i / 251 + nSeed);
    return s;
}

// A handle on the test's device, closed at the end of its scope.
struct CHandle {
    kevu_device* p = nullptr;
    int nResult = KEVU_ERROR_ARGUMENT;
    int nVersion = -1;
    // Connects while being constructed, so the scripted peers must be declared before the handle.
    // That order also closes the handle first at the end of the scope, while its peers still
    // exist. A test checks nResult before it uses p.
    explicit CHandle(bool bRcode) { nResult = kevu_open_bytes(TestAddress(), bRcode ? 1 : 0, &p, &nVersion); }
    // A failed open leaves p null, and a test that closes the handle early sets p to null itself;
    // kevu_close accepts null in both cases.
    ~CHandle() { kevu_close(p); }
    // A copy would hold the same pointer and close the device twice.
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
};

// What a device saw and the outcome, when one interface played a script.
struct Played {
    std::string sTelemetry;
    std::string sRcode;
    // The operation's own verdict, reduced to success or failure because the exports report no
    // more than that; the handle's result codes are checked separately by each test.
    bool bDone;
};

// Plays the scripts with one connect and one operation of an interface; the connections are
// closed before the bytes are read, so that they are all there.
Played Play(const std::vector<PeerStep>& telemetryScript, const std::vector<PeerStep>& rcodeScript,
            const std::function<bool()>& operation, const std::function<void()>& close)
{
    // An empty script stands for a port where nothing listens.
    std::unique_ptr<CScriptedPeer> pTelemetry, pRcode;
    if (!telemetryScript.empty())
        pTelemetry.reset(new CScriptedPeer(TELEMETRY_PORT, telemetryScript));
    if (!rcodeScript.empty())
        pRcode.reset(new CScriptedPeer(RCODE_PORT, rcodeScript));
    Played played;
    // Runs only when the peers have been constructed, since the operation connects at once.
    // Whatever it opens is ended by close or by the operation itself; otherwise the waits below
    // would run to their limit of 5000.
    played.bDone = operation();
    close();
    for (CScriptedPeer* pPeer : {pTelemetry.get(), pRcode.get()})
        if (pPeer != nullptr)
            pPeer->WaitForClientClose(5000);
    // A port without a peer gives an empty string, so two plays of a script with no listener still
    // compare equal.
    played.sTelemetry = pTelemetry ? pTelemetry->Received() : "";
    played.sRcode = pRcode ? pRcode->Received() : "";
    return played;
}

// Uses EXPECT and not ASSERT, so one run reports a differing outcome together with differences on
// either channel.
void ExpectSameExchange(const Played& exports, const Played& handle)
{
    EXPECT_EQ(exports.bDone, handle.bDone) << "both interfaces succeed or both fail";
    EXPECT_EQ(exports.sTelemetry, handle.sTelemetry) << "the same bytes to the telemetry server";
    EXPECT_EQ(exports.sRcode, handle.sRcode) << "the same bytes to the Rcode interpreter";
}

// ---- Opening ----

struct OpenCase {
    const char* szName;
    std::vector<PeerStep> telemetry;
    std::vector<PeerStep> rcode;
    // Whether the Rcode channel is asked for. With true and an empty rcode script, the open must
    // fail on that second connection although the telemetry greeting succeeded.
    bool bRcode;
    int nExpected;
    // The number the version argument must hold afterwards. It is 0 when no version was learned,
    // but an interpreter refused for its age still reports its own, such as 240.
    int nVersion;
};

// Plays each case twice on the same ports, first through KEVU_Connect and then through
// kevu_open_bytes. The version cases fix both sides of the limit: 250 is still refused and 300 is
// accepted.
TEST(KevuOpen, EachOutcomeHasItsCodeAndTheExportsSendTheSameBytes)
{
    const std::vector<PeerStep> none;
    const OpenCase cases[] = {
        {"telemetry only", GreetingScript(), none, false, KEVU_OK, 0},
        {"both channels", GreetingScript(), VersionScript("300"), true, KEVU_OK, 300},
        {"nothing listens", none, none, true, KEVU_ERROR_REFUSED, 0},
        {"a greeting of version 2.50", GreetingScript(Greeting(2, 50)), none, false, KEVU_ERROR_GREETING, 0},
        {"accepted, then closed", {Expect(TELEMETRY_HELLO_BYTES), Close()}, none, false, KEVU_ERROR_CLOSED, 0},
        {"no interpreter listens", GreetingScript(), none, true, KEVU_ERROR_REFUSED, 0},
        {"an interpreter too old", GreetingScript(), VersionScript("240"), true, KEVU_ERROR_VERSION, 240},
        {"an interpreter of version 250", GreetingScript(), VersionScript("250"), true, KEVU_ERROR_VERSION, 250},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::vector<PeerStep>& telemetry = c.telemetry;
        const Played exports = Play(
            telemetry, c.rcode, [&] { return KEVU_Connect(TestAddress(), c.bRcode ? 1 : 0) != 0; },
            [] { KEVU_Disconnect(); });
        // No case expects -1, so a version of 0 shows that the open wrote it even when it failed
        // early.
        int nVersion = -1;
        kevu_device* pDevice = nullptr;
        int nResult = KEVU_ERROR_ARGUMENT;
        // The first Play has destroyed its peers by the time it returned, which frees the ports
        // for the peers of this one.
        const Played handle = Play(
            telemetry, c.rcode,
            [&] {
                // The device pointer is shared with the closing function below by reference, so
                // that function sees the handle stored here, or null after a failure.
                nResult = kevu_open_bytes(TestAddress(), c.bRcode ? 1 : 0, &pDevice, &nVersion);
                return nResult == KEVU_OK;
            },
            [&] { kevu_close(pDevice); });
        ExpectSameExchange(exports, handle);
        EXPECT_EQ(c.nExpected, nResult) << kevu_error_text(nResult);
        EXPECT_EQ(c.nVersion, nVersion);
        EXPECT_EQ(nResult == KEVU_OK, pDevice != nullptr) << "a handle exactly on success";
    }
}

// Opening telemetry first and the interpreter afterwards must put the same bytes on both channels
// as one KEVU_Connect that asks for both. The case's expected code applies to kevu_open_rcode; the
// plain open before it has to succeed each time.
TEST(KevuOpen, TheRcodeChannelOpenedLaterHasEachOutcomeOfKevuOpen)
{
    const OpenCase cases[] = {
        {"an interpreter", GreetingScript(), VersionScript("300"), true, KEVU_OK, 300},
        {"no interpreter listens", GreetingScript(), {}, true, KEVU_ERROR_REFUSED, 0},
        {"an interpreter of version 250", GreetingScript(), VersionScript("250"), true, KEVU_ERROR_VERSION, 250},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.szName);
        const Played together = Play(
            c.telemetry, c.rcode, [&] { return KEVU_Connect(TestAddress(), 1) != 0; }, [] { KEVU_Disconnect(); });
        kevu_device* pDevice = nullptr;
        // nQuery starts as KEVU_OK and is replaced only when the interpreter did not open, so the
        // last check expects KEVU_OK on success and KEVU_ERROR_NO_RCODE otherwise.
        int nOpened = KEVU_ERROR_ARGUMENT, nResult = KEVU_ERROR_ARGUMENT, nVersion = -1, nQuery = KEVU_OK;
        char szValue[16];
        const Played later = Play(
            c.telemetry, c.rcode,
            [&] {
                // The version argument is optional: null is passed here because no interpreter is
                // asked for yet.
                nOpened = kevu_open_bytes(TestAddress(), 0, &pDevice, nullptr);
                nResult = kevu_open_rcode(pDevice, &nVersion);
                // A handle whose interpreter did not open stays as it was, without it.
                if (nResult != KEVU_OK)
                    nQuery = kevu_value_text(pDevice, "NL_Ticks", szValue, sizeof szValue);
                return nResult == KEVU_OK;
            },
            [&] { kevu_close(pDevice); });
        // Checked only after Play has closed the connections, because an ASSERT cannot leave the
        // test from inside a function that returns bool.
        ASSERT_EQ(KEVU_OK, nOpened);
        // Also proves that the extra query on a handle without its interpreter sent nothing: after
        // the refusal of version 250, a stray query would appear in the Rcode bytes and break the
        // match.
        ExpectSameExchange(together, later);
        EXPECT_EQ(c.nExpected, nResult) << kevu_error_text(nResult);
        EXPECT_EQ(c.nVersion, nVersion);
        EXPECT_EQ(nResult == KEVU_OK ? KEVU_OK : KEVU_ERROR_NO_RCODE, nQuery);
    }
}

TEST(KevuOpen, AnEchoOfAnotherQueryIsNoAnswerToTheVersionQuery)
{
    // The exports' connect takes the first string after its pause for the echo. A handle asks at
    // once and skips what is not its echo; with none, it asks again after the pause as the
    // exports do, and the first string is the echo then.
    const std::vector<PeerStep> wrongEcho = ValueScript("NL_Version", "300", ValueQuery("NL_Ticks"));
    const Played exports = Play(
        GreetingScript(), wrongEcho, [&] { return KEVU_Connect(TestAddress(), 1) != 0; }, [] { KEVU_Disconnect(); });
    EXPECT_FALSE(exports.bDone);
    // The exports give up after a single query, which is why their script holds the exchange once
    // and the handle's holds it twice.
    EXPECT_EQ(Text(ValueQuery("NL_Version")), exports.sRcode);
    kevu_device* pDevice = nullptr;
    // Starts as success, so the KEVU_ERROR_REPLY expected below can come only from the open.
    int nResult = KEVU_OK;
    int nVersion = -1;
    const Played handle = Play(
        GreetingScript(), Joined({wrongEcho, wrongEcho}),
        [&] {
            nResult = kevu_open_bytes(TestAddress(), 1, &pDevice, &nVersion);
            return nResult == KEVU_OK;
        },
        [&] { kevu_close(pDevice); });
    EXPECT_EQ(KEVU_ERROR_REPLY, nResult) << kevu_error_text(nResult);
    // The 300 that followed the wrong echo must not leak out as a version, even though it is a
    // number above the limit.
    EXPECT_EQ(0, nVersion);
    EXPECT_EQ(nullptr, pDevice);
    // Exactly two queries: the immediate one and the one repeated after the pause. A third attempt
    // or a missing retry would change these bytes.
    EXPECT_EQ(Repeated(Text(ValueQuery("NL_Version")), 2), handle.sRcode);
}

TEST(KevuOpen, TheRcodeChannelOpensOnlyOnAHandleWithoutIt)
{
    int nVersion = -1;
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_open_rcode(nullptr, &nVersion));
    // The version is cleared even when the call is refused for its null handle; it held -1 before.
    EXPECT_EQ(0, nVersion);
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CScriptedPeer rcode(RCODE_PORT, VersionScript("300"));
    // Opens both channels, so the second kevu_open_rcode below has nothing left to open. The
    // refusal is an argument error and leaves the existing channel in place.
    CHandle handle(true);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_open_rcode(handle.p, &nVersion)) << "nothing is connected again";
}

TEST(KevuOpen, AGreetingThatNeverComesIsATimeout)
{
    // The peer reads the hello and then stays silent with the connection open. The pause has to
    // outlast the library's own wait: if the script ended first, the open would see a closed
    // connection and report KEVU_ERROR_CLOSED, as in the case "accepted, then closed".
    CScriptedPeer telemetry(TELEMETRY_PORT, {Expect(TELEMETRY_HELLO_BYTES), Pause(3000)});
    CHandle handle(false);
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, handle.nResult);
}

TEST(KevuOpen, RefusesBadArgumentsWithoutConnecting)
{
    // A pointer that is neither null nor a real handle, so finding null afterwards shows that the
    // refused open cleared it. It must never be dereferenced or closed.
    kevu_device* pDevice = reinterpret_cast<kevu_device*>(1);
    EXPECT_EQ(KEVU_ERROR_ADDRESS, kevu_open("127.0.0.256", 0, &pDevice, nullptr));
    EXPECT_EQ(nullptr, pDevice);
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_open(nullptr, 0, &pDevice, nullptr));
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_open_bytes(nullptr, 0, &pDevice, nullptr));
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_open(TestAddressText().c_str(), 0, nullptr, nullptr));
    // Closing null has no effect, which lets callers close without checking whether the open
    // succeeded.
    kevu_close(nullptr);
}

struct ADDRESS_CASE {
    const char* szText;
    int nExpected;
    // Compared only when the case expects KEVU_OK; the refused texts leave it empty.
    BYTE abAddress[4];
};

// What reads as a number is an address only as exactly four numbers, and is never resolved; the
// system's own name resolves from its hosts file. (Names a resolver would ask a name server about
// are tested where a hosts file of the test's own stands for the system's: tests/run_tools.sh.)
const ADDRESS_CASE theAddressCases[] = {
    {"192.168.0.10", KEVU_OK, {192, 168, 0, 10}},
    {"0.0.0.0", KEVU_OK, {0, 0, 0, 0}},
    {"255.255.255.255", KEVU_OK, {255, 255, 255, 255}},
    {"010.001.000.009", KEVU_OK, {10, 1, 0, 9}},
    {"localhost", KEVU_OK, {127, 0, 0, 1}},
    {"127.0.0.1.5", KEVU_ERROR_ADDRESS, {}},
    {"127.0.0.1x", KEVU_ERROR_ADDRESS, {}},
    {"127.1", KEVU_ERROR_ADDRESS, {}},
    {"300.1.1.1", KEVU_ERROR_ADDRESS, {}},
    {"127.0.0.256", KEVU_ERROR_ADDRESS, {}},
    {"0x7f.0.0.1", KEVU_ERROR_ADDRESS, {}},
    {"2130706433", KEVU_ERROR_ADDRESS, {}},
    {"127.0.0.1.", KEVU_ERROR_ADDRESS, {}},
    {"127..0.1", KEVU_ERROR_ADDRESS, {}},
    {"1.2.3.-4", KEVU_ERROR_ADDRESS, {}},
    {"", KEVU_ERROR_ADDRESS, {}},
    // No host name either: refused before any resolver sees it.
    {" localhost", KEVU_ERROR_ADDRESS, {}},
    {"robot local", KEVU_ERROR_ADDRESS, {}},
    {"-robot.local", KEVU_ERROR_ADDRESS, {}},
    {"robot..local", KEVU_ERROR_ADDRESS, {}},
    {"robot/local", KEVU_ERROR_ADDRESS, {}},
};

TEST(KevuResolve, FourNumbersOrAName)
{
    for (const ADDRESS_CASE& c : theAddressCases) {
        SCOPED_TRACE(c.szText);
        BYTE abAddress[4] = {1, 2, 3, 4};
        EXPECT_EQ(c.nExpected, kevu_resolve(c.szText, abAddress));
        const BYTE abUntouched[4] = {1, 2, 3, 4};
        EXPECT_EQ(0, memcmp(c.nExpected == KEVU_OK ? c.abAddress : abUntouched, abAddress, 4));
        // kevu_open refuses the same texts before anything is connected.
        if (c.nExpected != KEVU_OK) {
            kevu_device* pDevice = reinterpret_cast<kevu_device*>(1);
            // The Rcode channel is asked for too, yet no peer runs in this test: an attempt to
            // connect would end in another code than the one for a bad address.
            EXPECT_EQ(c.nExpected, kevu_open(c.szText, 1, &pDevice, nullptr));
            EXPECT_EQ(nullptr, pDevice);
        }
    }
    BYTE abAddress[4];
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_resolve(nullptr, abAddress));
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_resolve("127.0.0.1", nullptr));
}

// ---- Telemetry ----

struct FetchCase {
    const char* szName;
    // Chooses the pair of calls to compare: true for a frame, false for a colour map.
    bool bFrame;
    std::vector<PeerStep> exchanges;
    int nExpected;
};

// Builds one request and answer pair for each reply, so the client has to ask again after an empty
// answer. Two zero lengths and a map become six steps: request, empty, request, empty, request,
// map.
std::vector<PeerStep> Answers(const std::string& sCommand, const std::vector<std::string>& vsReplies)
{
    std::vector<PeerStep> steps;
    for (const std::string& sReply : vsReplies) {
        steps.push_back(Expect(sCommand));
        steps.push_back(Send(sReply));
    }
    return steps;
}

TEST(KevuTelemetry, FetchesSendWhatTheExportsSendAndNameEachFailure)
{
    // The magic word takes the place of the first four bytes, so the whole packet is still
    // CB_LARGE_IMAGE bytes long.
    const std::string sPacket = MAGIC + Pattern(CB_LARGE_IMAGE - 4, 1);
    const std::string sMap = Pattern(CB_COLOR_DATA, 2);
    // Length(0) announces a reply without data, the device's way of having nothing ready. Two of
    // them are waited out, as the map case shows; eleven end the fetch with KEVU_ERROR_NOT_READY.
    const std::vector<std::string> vsEleven(11, Length(0));
    const FetchCase cases[] = {
        {"a frame", true, Answers(LARGE_IMAGE, {Reply(sPacket)}), KEVU_OK},
        {"a map after two empty answers", false, Answers(COLOR_DATA, {Length(0), Length(0), Reply(sMap)}), KEVU_OK},
        {"eleven empty answers to a map", false, Answers(COLOR_DATA, vsEleven), KEVU_ERROR_NOT_READY},
        {"eleven empty answers to a frame", true, Answers(LARGE_IMAGE, vsEleven), KEVU_ERROR_NOT_READY},
        {"a map one byte short", false, Answers(COLOR_DATA, {Length(CB_COLOR_DATA - 1)}), KEVU_ERROR_LENGTH},
        {"a frame cut short", true, {Expect(LARGE_IMAGE), Send(Length(CB_LARGE_IMAGE) + MAGIC), Close()},
         KEVU_ERROR_CLOSED},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.szName);
        // Each play makes a new connection, so the greeting has to come before the exchanges of
        // the case.
        const std::vector<PeerStep> script = Joined({GreetingScript(), c.exchanges});
        CMemoryDc dc(CX_LARGE_IMAGE, CY_LARGE_IMAGE);
        CGuardedBuffer mapByExports(CB_COLOR_DATA);
        const Played exports = Play(
            script, {},
            [&] {
                // The fetch runs only if the connect succeeded. The export draws a frame into a
                // device context but stores a map in plain memory, hence the two different
                // targets.
                return KEVU_Connect(TestAddress(), 0) != 0 &&
                       (c.bFrame ? KEVU_GetLargeImage(dc.Handle()) : KEVU_GetColorData(mapByExports.Data())) != 0;
            },
            [] { KEVU_Disconnect(); });
        CGuardedBuffer buffer(c.bFrame ? KEVU_FRAME_BYTES : KEVU_COLOR_MAP_BYTES);
        int nResult = KEVU_ERROR_ARGUMENT;
        const Played handle = Play(
            script, {},
            [&] {
                // This handle lives inside the operation and closes when it returns, so the
                // closing function passed to Play is empty. The result is copied out first,
                // because the checks come after the handle is gone.
                CHandle device(false);
                nResult = device.nResult;
                if (nResult == KEVU_OK)
                    nResult = c.bFrame ? kevu_frame(device.p, buffer.Data(), KEVU_LAYOUT_RGB)
                                       : kevu_color_map(device.p, buffer.Data());
                return nResult == KEVU_OK;
            },
            [] {});
        ExpectSameExchange(exports, handle);
        EXPECT_EQ(c.nExpected, nResult) << kevu_error_text(nResult);
        // Checked after failures as well: a wrong length or a packet cut short must not make the
        // library write outside the caller's buffer.
        EXPECT_TRUE(buffer.GuardsIntact());
        // Only maps are compared here. A frame reaches the two interfaces in different forms, a
        // drawing and an RGB array, and its pixels are checked in the next test.
        if (!c.bFrame && nResult == KEVU_OK) {
            EXPECT_EQ(0, memcmp(buffer.Data(), mapByExports.Data(), CB_COLOR_DATA)) << "the same map";
        }
    }
}

TEST(KevuTelemetry, AFrameComesInEitherLayoutAndWithoutItsMagicWordIsDecodedAllTheSame)
{
    const std::string sPacket = MAGIC + Pattern(CB_LARGE_IMAGE - 4, 3);
    std::string sNoMagic = sPacket;
    // Spoils the first byte of the magic word and leaves the rest of the packet as it was.
    sNoMagic[0] = 0;
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(), Answers(LARGE_IMAGE, {Reply(sPacket), Reply(sPacket),
                                                                                        Reply(sNoMagic)})}));
    CHandle handle(false);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    BYTE abBitmap[CB_LARGE_IMAGE_BITMAP];
    // The library's internal decoder supplies the expected bitmap, so this test checks layout and
    // row order and not the decoding itself.
    DecodeLargeImage(abBitmap, reinterpret_cast<const BYTE*>(sPacket.data()));

    std::vector<BYTE> vbBgr(KEVU_FRAME_BYTES);
    ASSERT_EQ(KEVU_OK, kevu_frame(handle.p, vbBgr.data(), KEVU_LAYOUT_BGR_BOTTOM_UP));
    EXPECT_EQ(0, memcmp(vbBgr.data(), abBitmap, sizeof abBitmap)) << "the bitmap rows as the export draws them";

    std::vector<BYTE> vbRgb(KEVU_FRAME_BYTES);
    ASSERT_EQ(KEVU_OK, kevu_frame(handle.p, vbRgb.data(), KEVU_LAYOUT_RGB));
    for (int y : {0, 1, 77, CY_LARGE_IMAGE - 1})
        for (int x : {0, 5, 100, CX_LARGE_IMAGE - 1}) {
            // RGB rows run from the top and bitmap rows from the bottom, so row y is matched with
            // row CY_LARGE_IMAGE - 1 - y. For x = 5, y = 1 the offsets are 3 * (CX_LARGE_IMAGE +
            // 5) and 3 * ((CY_LARGE_IMAGE - 2) * CX_LARGE_IMAGE + 5). The bytes of a pixel are
            // reversed too, hence indexes 2, 1, 0 against 0, 1, 2.
            const BYTE* pbRgb = &vbRgb[static_cast<size_t>(3 * (y * CX_LARGE_IMAGE + x))];
            const BYTE* pbBgr = &abBitmap[3 * ((CY_LARGE_IMAGE - 1 - y) * CX_LARGE_IMAGE + x)];
            EXPECT_EQ(pbBgr[2], pbRgb[0]) << x << "," << y;
            EXPECT_EQ(pbBgr[1], pbRgb[1]) << x << "," << y;
            EXPECT_EQ(pbBgr[0], pbRgb[2]) << x << "," << y;
        }

    std::vector<BYTE> vbNoMagic(KEVU_FRAME_BYTES);
    // KEVU_ERROR_FRAME is a warning about the packet and not a sign of an empty buffer: the pixels
    // are decoded and stored all the same, as the comparison after it shows.
    EXPECT_EQ(KEVU_ERROR_FRAME, kevu_frame(handle.p, vbNoMagic.data(), KEVU_LAYOUT_BGR_BOTTOM_UP));
    DecodeLargeImage(abBitmap, reinterpret_cast<const BYTE*>(sNoMagic.data()));
    EXPECT_EQ(0, memcmp(vbNoMagic.data(), abBitmap, sizeof abBitmap));
    // The script has no fourth answer left, so this code must come from the check of the layout
    // and not from an exchange.
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_frame(handle.p, vbNoMagic.data(), 2)) << "no such layout";
}

TEST(KevuTelemetry, AFramePacketComesAsItWasSentAndDecodesAsAFrame)
{
    const std::string sPacket = MAGIC + Pattern(CB_LARGE_IMAGE - 4, 5);
    std::string sNoMagic = sPacket;
    // Alters the second byte of the magic word, where the test before altered the first; a change
    // in either is noticed.
    sNoMagic[1] = 7;
    CScriptedPeer telemetry(TELEMETRY_PORT,
                            Joined({GreetingScript(), Answers(LARGE_IMAGE, {Reply(sPacket), Reply(sNoMagic)})}));
    CHandle handle(false);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    std::vector<BYTE> vbPacket(KEVU_FRAME_PACKET_BYTES);
    ASSERT_EQ(KEVU_OK, kevu_frame_packet(handle.p, vbPacket.data()));
    EXPECT_EQ(0, memcmp(vbPacket.data(), sPacket.data(), CB_LARGE_IMAGE)) << "the bytes the device sent";
    EXPECT_EQ(KEVU_ERROR_FRAME, kevu_frame_packet(handle.p, vbPacket.data()));
    EXPECT_EQ(0, memcmp(vbPacket.data(), sNoMagic.data(), CB_LARGE_IMAGE)) << "stored all the same";

    BYTE abBitmap[CB_LARGE_IMAGE_BITMAP];
    DecodeLargeImage(abBitmap, reinterpret_cast<const BYTE*>(sPacket.data()));
    std::vector<BYTE> vbBgr(KEVU_FRAME_BYTES);
    // Decoding needs no handle, so a packet fetched or kept earlier can be turned into pixels
    // later. The result must equal that of the internal decoder.
    ASSERT_EQ(KEVU_OK, kevu_decode_frame(reinterpret_cast<const unsigned char*>(sPacket.data()), vbBgr.data(),
                                         KEVU_LAYOUT_BGR_BOTTOM_UP));
    EXPECT_EQ(0, memcmp(vbBgr.data(), abBitmap, sizeof abBitmap));
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_decode_frame(vbPacket.data(), vbBgr.data(), 2)) << "no such layout";
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_frame_packet(handle.p, nullptr));
}

TEST(KevuTelemetry, TheColourPictureShowsEachCellsLowestChannelOnGrey)
{
    std::vector<BYTE> vbMap(KEVU_COLOR_MAP_BYTES, 0);
    // The colour of each channel from 0 to 7 as red, green, blue. Channels 2, 3 and 7 are black,
    // which still differs from the grey of an empty cell.
    const BYTE abExpected[][3] = {{255, 0, 0},     {255, 81, 146}, {0, 0, 0},     {0, 0, 0},
                                  {135, 114, 255}, {151, 255, 54}, {180, 121, 88}, {0, 0, 0}};
    // Gives cell i only channel i: cell 0 holds 0x01, cell 3 holds 0x08 and cell 7 holds 0x80, so
    // the first eight pixels show the eight colours in order.
    for (int i = 0; i < 8; ++i)
        vbMap[static_cast<size_t>(i)] = static_cast<BYTE>(1 << i);
    vbMap[8] = 0x30;                    // channels 4 and 5: channel 4's colour
    vbMap[CB_COLOR_DATA - 1] = 0x01;    // the bottom-right cell
    std::vector<BYTE> vbRgb(KEVU_COLOR_PICTURE_BYTES);
    ASSERT_EQ(KEVU_OK, kevu_color_picture(vbMap.data(), vbRgb.data(), KEVU_LAYOUT_RGB));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(0, memcmp(&vbRgb[static_cast<size_t>(3 * i)], abExpected[i], 3)) << "channel " << i;
    // Pixel 8 starts at byte 3 * 8 = 24. Its cell 0x30 has bits 4 and 5 set, and the lower one
    // wins, giving 135, 114, 255.
    EXPECT_EQ(0, memcmp(&vbRgb[24], abExpected[4], 3));
    const BYTE abGrey[3] = {192, 192, 192};
    // Pixel 9, at byte 27, belongs to a cell that is still 0: no channel is set, so the grey
    // background shows.
    EXPECT_EQ(0, memcmp(&vbRgb[27], abGrey, 3));
    // In the RGB layout the last cell of the map is the last pixel of the picture, so nothing is
    // flipped on the way.
    EXPECT_EQ(0, memcmp(&vbRgb[KEVU_COLOR_PICTURE_BYTES - 3], abExpected[0], 3));

    std::vector<BYTE> vbBgr(KEVU_COLOR_PICTURE_BYTES);
    BYTE abBits[CB_COLOR_PICTURE];
    RenderMergedColorMap(vbMap.data(), abBits);
    ASSERT_EQ(KEVU_OK, kevu_color_picture(vbMap.data(), vbBgr.data(), KEVU_LAYOUT_BGR_BOTTOM_UP));
    EXPECT_EQ(0, memcmp(vbBgr.data(), abBits, sizeof abBits)) << "the bitmap the export draws";
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_color_picture(nullptr, vbBgr.data(), KEVU_LAYOUT_RGB));
}

TEST(KevuTelemetry, ArraysAreDeclaredAsTheChannelClassesDeclareThemAndReadAsLittleEndianWords)
{
    // An array request is two bytes, the command and then the number of the array.
    const std::string sRequest = {static_cast<char>(TELEMETRY_ARRAY), 22};
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(), {Expect(sRequest), Send(Reply("\x34\x12\xFE\xFF"))}}));
    CScriptedPeer rcode(RCODE_PORT, VersionScript());
    CHandle handle(true);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    ASSERT_EQ(KEVU_OK, kevu_define_array(handle.p, 22, "NL_Ticks;NL_BallX", 2));
    short anValues[2] = {};
    // The four reply bytes form two words with the low byte first: 34 12 is 0x1234, and FE FF is
    // 0xFFFE, which is -2 as a signed short.
    ASSERT_EQ(KEVU_OK, kevu_read_array(handle.p, 22, anValues, 2));
    EXPECT_EQ(0x1234, anValues[0]);
    EXPECT_EQ(-2, anValues[1]);
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_define_array(handle.p, 26, "NL_Ticks", 1)) << "arrays are 21 to 25";
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_define_array(handle.p, 22, "NL_Ticks", 2)) << "the names run out";
    // A valid first name does not save the definition: all names are checked before the first
    // command goes out, as the received bytes below confirm.
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_define_array(handle.p, 22, ("NL_Ticks;" + std::string(32, 'n')).c_str(), 2))
        << "a name too long";
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_read_array(handle.p, 20, anValues, 2));
    kevu_close(handle.p);
    // Keeps the destructor from closing the handle again. The early close is needed because the
    // peer's bytes are compared while the test is still running.
    handle.p = nullptr;
    EXPECT_TRUE(rcode.WaitForClientClose(5000));
    // The version query of the open and one definition are all that arrives. The 4 after NL_DIM is
    // a size in bytes, two values of two bytes each, and the names are bound by index from 0.
    EXPECT_EQ(Text(ValueQuery("NL_Version")) + Text("SET _telem_array22 22") + Text("NL_DIM _telem_array22 4") +
                  Text("NL_SETVARADDR _telem_array22 0 NL_Ticks") + Text("NL_SETVARADDR _telem_array22 1 NL_BallX"),
              rcode.Received())
        << "a refused definition sends nothing";
}

// ---- The Rcode interpreter ----

struct ValueCase {
    const char* szName;
    std::string sReplies;
    // The code expected from kevu_value_text. It is kept apart from nVariable because a reply can
    // be a good text and still not be a number.
    int nText;
    std::string sText;
    int nVariable;
    // Compared only when nVariable is KEVU_OK; the 0 in the other cases is a filler.
    int nValue;
};

TEST(KevuRcode, AValueQueryIsTheExportsQueryWithItsTextAndNumber)
{
    // The interpreter repeats the query before it answers, and the handle takes the string after
    // this echo as the value. A line that comes earlier, such as "hello", is skipped, and a line
    // end after the value is removed.
    const std::string sEcho = Text(ValueQuery("v") + "\r\n");
    const ValueCase cases[] = {
        {"a number", sEcho + Text("42\r\n"), KEVU_OK, "42", KEVU_OK, 42},
        {"a negative number", sEcho + Text("-3"), KEVU_OK, "-3", KEVU_OK, -3},
        {"beyond 16 bits", sEcho + Text("70000"), KEVU_OK, "70000", KEVU_OK, 70000 - 65536},
        {"a stray line first", Text("hello") + sEcho + Text("7"), KEVU_OK, "7", KEVU_OK, 7},
        {"no number", sEcho + Text("unknown variable v"), KEVU_OK, "unknown variable v", KEVU_ERROR_REPLY, 0},
        // The exports give it as the value; a handle as the interpreter's refusal, in its words.
        {"the interpreter's refusal", sEcho + Text("ERROR: no variable v\r\n"), KEVU_ERROR_RCODE,
         "ERROR: no variable v", KEVU_ERROR_RCODE, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::vector<PeerStep> query = {Expect(Text(ValueQuery("v"))), Send(c.sReplies)};
        // The handle asks twice, for the text and for the number.
        const std::vector<PeerStep> script = Joined({VersionScript(), query});
        // The interpreter gets the query twice from the handle but once from the exports, so the
        // bytes are compared by hand below and not with ExpectSameExchange.
        const std::vector<PeerStep> scriptTwice = Joined({VersionScript(), query, query});
        char szExported[256];
        const Played exports = Play(
            GreetingScript(), script,
            [&] { return KEVU_Connect(TestAddress(), 1) != 0 && KEVU_GetValue("v", szExported) != 0; },
            [] { KEVU_Disconnect(); });
        char szText[64] = "untouched";
        int nValue = 0;
        int nText = KEVU_ERROR_ARGUMENT;
        int nVariable = KEVU_ERROR_ARGUMENT;
        const Played handle = Play(
            GreetingScript(), scriptTwice,
            [&] {
                CHandle device(true);
                nText = device.nResult == KEVU_OK ? kevu_value_text(device.p, "v", szText, sizeof szText) : device.nResult;
                // Values wrap to a signed 16-bit number although they are returned in an int:
                // "70000" gives 70000 - 65536 = 4464, while kevu_value_text keeps the full text.
                nVariable = kevu_variable(device.p, "v", &nValue);
                // An answer came, a value or a refusal.
                return nText == KEVU_OK || nText == KEVU_ERROR_RCODE;
            },
            [] {});
        EXPECT_EQ(exports.bDone, handle.bDone);
        EXPECT_EQ(exports.sTelemetry, handle.sTelemetry);
        // The handle's bytes are those of the exports followed by one more identical query, the
        // one made by kevu_variable.
        EXPECT_EQ(exports.sRcode + Text(ValueQuery("v")), handle.sRcode);
        EXPECT_EQ(c.nText, nText);
        EXPECT_EQ(c.sText, szText);
        EXPECT_EQ(c.nVariable, nVariable);
        if (c.nVariable == KEVU_OK) {
            EXPECT_EQ(c.nValue, nValue);
        }
    }
}

TEST(KevuRcode, FailuresOfTheInterpreterHaveTheirCodes)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    // The answer to the query that gave up comes before the reply to the next command, and is
    // taken before that reply is read.
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), {Expect(Text(ValueQuery("slow")))},
                                            {Expect(Text("bye")), Send(Text(ValueQuery("slow")) + Text("5") + "ab"),
                                             Close()}}));
    CHandle handle(true);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    char szText[16];
    // The peer reads this query and sends nothing until "bye" arrives, so the wait has to run out.
    // The late echo and the 5 then come ahead of the reply to "bye".
    EXPECT_EQ(KEVU_ERROR_TIMEOUT, kevu_value_text(handle.p, "slow", szText, sizeof szText));
    // A failed query leaves an empty string in the buffer, so a caller that overlooks the code
    // does not read old memory.
    EXPECT_STREQ("", szText);
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_value_text(handle.p, std::string(247, 'n').c_str(), szText, sizeof szText))
        << "a name that does not fit is refused unsent";
    EXPECT_EQ(KEVU_OK, kevu_send(handle.p, "bye"));
    char ach[4] = {};
    // Reads two raw bytes without a terminator; the zeros of ach end the string. Getting "ab"
    // shows that the late echo and its value were dropped and not handed over as this reply.
    EXPECT_EQ(KEVU_OK, kevu_receive(handle.p, ach, 2));
    EXPECT_STREQ("ab", ach);
    // The script closes after "ab", so a further read finds the end of the connection, which has a
    // code of its own apart from a timeout.
    EXPECT_EQ(KEVU_ERROR_CLOSED, kevu_receive_text(handle.p, szText, sizeof szText));
    EXPECT_TRUE(rcode.Finish());
    // The name of 247 characters is absent, so it was refused before a byte was sent.
    EXPECT_EQ(Text(ValueQuery("NL_Version")) + Text(ValueQuery("slow")) + Text("bye"), rcode.Received());
}

// Each call that talks to the interpreter must report the absent channel with the same code,
// without a peer on its port. Only kevu_purge succeeds, as it can be used on a handle with
// telemetry alone.
TEST(KevuRcode, AHandleWithoutItsRcodeChannelSaysSo)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript());
    CHandle handle(false);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    char szText[16];
    int nValue;
    EXPECT_EQ(KEVU_ERROR_NO_RCODE, kevu_value_text(handle.p, "v", szText, sizeof szText));
    EXPECT_EQ(KEVU_ERROR_NO_RCODE, kevu_variable(handle.p, "v", &nValue));
    EXPECT_EQ(KEVU_ERROR_NO_RCODE, kevu_send(handle.p, "SET a 1"));
    EXPECT_EQ(KEVU_ERROR_NO_RCODE, kevu_receive(handle.p, szText, 1));
    EXPECT_EQ(KEVU_ERROR_NO_RCODE, kevu_receive_text(handle.p, szText, sizeof szText));
    EXPECT_EQ(KEVU_ERROR_NO_RCODE, kevu_define_array(handle.p, 21, "NL_Ticks", 1));
    EXPECT_EQ(KEVU_OK, kevu_purge(handle.p));
}

// ---- Files, texts, version ----

TEST(KevuFiles, APictureSavedAsPngReadsBackAndAFailedWriteIsReported)
{
    // Two rows of three pixels, with no two pixels alike, so swapped rows, columns or colour bytes
    // would fail the comparison.
    const BYTE abPixels[2 * 3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The test's address is part of the name, so runs with different addresses do not write to the
    // same file.
    const std::string sPath = "kevu_test_" + TestAddressText() + ".png";
    ASSERT_EQ(KEVU_OK, kevu_save_png(sPath.c_str(), abPixels, 3, 2));
    int cx = 0, cy = 0, cChannels = 0;
    // The final 3 asks for three bytes per pixel whatever the file holds, which makes the buffer
    // comparable with abPixels.
    unsigned char* pbRead = stbi_load(sPath.c_str(), &cx, &cy, &cChannels, 3);
    ASSERT_NE(nullptr, pbRead);
    EXPECT_EQ(3, cx);
    EXPECT_EQ(2, cy);
    EXPECT_EQ(0, memcmp(pbRead, abPixels, sizeof abPixels));
    stbi_image_free(pbRead);
    std::remove(sPath.c_str());

    // The system's reason stays in errno for the caller to name.
    errno = 0;
    EXPECT_EQ(KEVU_ERROR_FILE, kevu_save_png("no such folder/picture.png", abPixels, 3, 2));
    EXPECT_EQ(ENOENT, errno);
    // A full disk, where the system has one that its own writes report as full.
    if (FILE* pFull = std::fopen("/dev/full", "wb")) {
        // A single character usually stays in the stream's buffer, so the error may appear only at
        // the flush; either sign counts. A system whose device does not report a full disk skips
        // the check.
        const bool bReportsFull = std::fputc('x', pFull) == EOF || std::fflush(pFull) != 0;
        std::fclose(pFull);
        if (bReportsFull) {
            // Cleared because the probe above has already set it; otherwise ENOSPC could be left
            // over from the probe and not come from kevu_save_png.
            errno = 0;
            EXPECT_EQ(KEVU_ERROR_FILE, kevu_save_png("/dev/full", abPixels, 3, 2));
            EXPECT_EQ(ENOSPC, errno);
        }
    }
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_save_png(sPath.c_str(), abPixels, 0, 2));
    // A height of 8193 is refused as an argument, like a width of 0, and not as a failure of the
    // file.
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_save_png(sPath.c_str(), abPixels, 3, 8193));
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_save_png(nullptr, abPixels, 3, 2));
}

TEST(KevuTexts, EveryCodeHasASentenceAndANameOfItsOwnAndTheVersionIsTheProjects)
{
    std::set<std::string> texts, names;
    // The codes run downwards from KEVU_OK without gaps, and KEVU_ERROR_RCODE is the last. A code
    // added below it must become the new bound here, or it goes unchecked and the test of unknown
    // codes fails.
    for (int code = KEVU_OK; code >= KEVU_ERROR_RCODE; --code) {
        const std::string sText = kevu_error_text(code);
        EXPECT_FALSE(sText.empty());
        // The insertion reports false when the text is already in the set, so two codes with the
        // same sentence are caught.
        EXPECT_TRUE(texts.insert(sText).second) << "code " << code << " shares its text";
        EXPECT_TRUE(names.insert(kevu_error_name(code)).second) << "code " << code << " shares its name";
    }
    EXPECT_STREQ("KEVU_OK", kevu_error_name(KEVU_OK));
    EXPECT_STREQ("KEVU_ERROR_TIMEOUT", kevu_error_name(KEVU_ERROR_TIMEOUT));
    EXPECT_STREQ("KEVU_ERROR_HOST", kevu_error_name(KEVU_ERROR_HOST));
    // The nearest values outside the range on either side: one below the last code and one above
    // KEVU_OK.
    for (int code : {KEVU_ERROR_RCODE - 1, 1}) {
        EXPECT_STREQ("unknown result code", kevu_error_text(code));
        EXPECT_STREQ("KEVU_ERROR_UNKNOWN", kevu_error_name(code));
    }
    EXPECT_STREQ(KEVU_EXPECTED_VERSION, kevu_version());
    const std::string sHeaderVersion = std::to_string(KEVU_VERSION_MAJOR) + "." + std::to_string(KEVU_VERSION_MINOR) +
                                       "." + std::to_string(KEVU_VERSION_PATCH);
    EXPECT_EQ(sHeaderVersion, kevu_version()) << "the header's version is the library's";
    // Two decimal digits each for minor and patch make versions comparable as numbers: 1.2.3 would
    // be 10203.
    EXPECT_EQ(KEVU_VERSION_MAJOR * 10000 + KEVU_VERSION_MINOR * 100 + KEVU_VERSION_PATCH, KEVU_VERSION_NUMBER);
}

// ---- Several devices ----

TEST(KevuDevices, FourHandlesOnFourDevicesRunInParallel)
{
    const int C_DEVICES = 4;
    const int C_FRAMES = 25;
    // Four addresses of this process's own: the test's, with its second number moved on by 64.
    BYTE aabAddress[C_DEVICES][4];
    CSimulatedDevice devices[C_DEVICES];
    for (int i = 0; i < C_DEVICES; ++i) {
        memcpy(aabAddress[i], TestAddress(), 4);
        // The cast wraps at 256, and the steps 0, 64, 128 and 192 stay distinct after wrapping: a
        // second number of 200 gives 200, 8, 72 and 136.
        aabAddress[i][1] = static_cast<BYTE>(aabAddress[i][1] + 64 * i);
        // All devices start before the first thread exists, so a failed ASSERT can return without
        // leaving a running thread behind.
        ASSERT_TRUE(devices[i].Start(aabAddress[i], nullptr)) << "device " << i;
    }
    // Each thread writes only to its own element, so no lock is needed. The zeros remain where a
    // thread gives up early, and the checks at the end then fail for that device.
    int anFetched[C_DEVICES] = {};
    int anMark[C_DEVICES] = {};
    std::vector<std::thread> threads;
    // The index is copied into each thread because the loop goes on changing it; the rest is
    // shared by reference and outlives the threads, which are joined below.
    for (int i = 0; i < C_DEVICES; ++i)
        threads.emplace_back([&, i] {
            kevu_device* pDevice = nullptr;
            if (kevu_open_bytes(aabAddress[i], 1, &pDevice, nullptr) != KEVU_OK)
                return;
            // Each device is told its own number; reading it back shows whose channel answered.
            const std::string sSet = "SET kevu_mark " + std::to_string(100 + i);
            std::vector<BYTE> vbPixels(KEVU_FRAME_BYTES);
            if (kevu_send(pDevice, sSet.c_str()) == KEVU_OK) {
                // Counts the successes and does not stop at a failure, so the final check shows
                // how many of the 25 frames were lost.
                for (int f = 0; f < C_FRAMES; ++f)
                    if (kevu_frame(pDevice, vbPixels.data(), KEVU_LAYOUT_RGB) == KEVU_OK)
                        ++anFetched[i];
                kevu_purge(pDevice);
                // The code is not checked here: a failed query leaves a number other than 100 + i,
                // and so does an answer from another device's channel.
                kevu_variable(pDevice, "kevu_mark", &anMark[i]);
            }
            kevu_close(pDevice);
        });
    // The counts and marks may be read only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < C_DEVICES; ++i) {
        EXPECT_EQ(C_FRAMES, anFetched[i]) << "device " << i;
        EXPECT_EQ(100 + i, anMark[i]) << "device " << i;
        // By now each thread has closed its handle, so no connection is in use when the device
        // stops.
        devices[i].Stop();
    }
}

} // namespace

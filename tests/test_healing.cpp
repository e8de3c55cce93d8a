// A handle that heals, through the shared kevu library as a program links it: a connection the
// device closes (between calls or part-way through a reply) fails its calls for good unless the
// handle reconnects, and then the next call connects again and makes its exchange, declaring the
// handle's telemetry arrays again; a connect to a device that takes no connection ends with the
// call's time; kevu_cancel from another thread or a signal handler stops the call waiting, leaves
// the handle in step, and the next call works.
#include "kevu/kevu.h"
#include "kevuh25.h"
#include "tests/device_scripts.h"
#include "tests/handle_calls.h"
#include "tests/real_time.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace {

const std::string RAW_BLOCK(1, static_cast<char>(TELEMETRY_RAW_BLOCK));
// What a call given up as this test expects takes at most, on a busy machine: far below the
// minutes that the waits it cuts short would last.
const double SECONDS_CUT_SHORT = 20.0;
// The deadline of calls that only a cancel should end.
const int MS_LONG_CALL = 120000;

std::string Block(char chSeed)
{
    std::string s(64, '\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>(static_cast<size_t>(chSeed) + i * 5);
    return s;
}

// A handle on the test's device, closed at the end of its scope.
struct CHandle {
    kevu_device* p = nullptr;
    int nResult;
    CHandle(bool bRcode, bool bReconnect)
    {
        nResult = kevu_open_bytes(TestAddress(), bRcode ? 1 : 0, &p, nullptr);
        if (p != nullptr)
            kevu_set_reconnect(p, bReconnect ? 1 : 0);
    }
    ~CHandle() { kevu_close(p); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
};

// ---- A connection the device closes ----

struct LOSS {
    const char* szName;
    bool bMidReply;
    bool bReconnect;
};

const LOSS LOSSES[] = {
    {"closed between calls, the handle keeps to its connection", false, false},
    {"closed between calls, the handle heals", false, true},
    {"closed part-way through a reply, the handle keeps to its connection", true, false},
    {"closed part-way through a reply, the handle heals", true, true},
};

TEST(Healing, AConnectionTheDeviceClosesFailsForGoodUnlessTheHandleReconnects)
{
    const std::string sBlock = Block('b');
    for (const LOSS& loss : LOSSES) {
        SCOPED_TRACE(loss.szName);
        // Part-way: the length and part of the payload, then the close.
        const std::vector<PeerStep> cut = {Expect(RAW_BLOCK), Send(Reply(sBlock).substr(0, 20))};
        const std::vector<PeerStep> healed = {Accept(), Expect(TELEMETRY_HELLO_BYTES), Send(Greeting(2, 51)),
                                              Expect(RAW_BLOCK), Send(Reply(sBlock))};
        CScriptedPeer peer(TELEMETRY_PORT, Joined({GreetingScript(), loss.bMidReply ? cut : std::vector<PeerStep>(),
                                                   {Close(), Hold()}, loss.bReconnect ? healed : std::vector<PeerStep>()}));
        CHandle handle(false, loss.bReconnect);
        ASSERT_EQ(KEVU_OK, handle.nResult);
        bool bSame = false;
        if (loss.bMidReply) {
            EXPECT_EQ(KEVU_ERROR_CLOSED, RawBlock(handle.p, sBlock, &bSame)) << "the reply was cut off";
        }
        ASSERT_TRUE(peer.WaitForHold()) << peer.Failure();
        peer.Release();
        const int nResult = RawBlock(handle.p, sBlock, &bSame);
        if (loss.bReconnect) {
            EXPECT_EQ(KEVU_OK, nResult);
            EXPECT_TRUE(bSame) << "the block of the new connection";
            EXPECT_EQ(1, kevu_reconnects(handle.p));
            EXPECT_TRUE(peer.Finish()) << peer.Failure();
        } else {
            EXPECT_EQ(KEVU_ERROR_CLOSED, nResult);
            EXPECT_EQ(KEVU_ERROR_CLOSED, RawBlock(handle.p, sBlock, &bSame)) << "and every call after it";
            EXPECT_EQ(0, kevu_reconnects(handle.p));
        }
    }
}

// A device that restarted: both connections closed, its arrays forgotten. The array read connects
// both channels again and declares the array again before it reads.
TEST(Healing, TheArraysAreDeclaredAgainOnTheNewRcodeConnection)
{
    const std::vector<std::string> definition = {Text("SET _telem_array22 22"), Text("NL_DIM _telem_array22 4"),
                                                 Text("NL_SETVARADDR _telem_array22 0 NL_A"),
                                                 Text("NL_SETVARADDR _telem_array22 1 NL_B")};
    std::vector<PeerStep> declared;
    for (const std::string& sCommand : definition)
        declared.push_back(Expect(sCommand));
    const std::string sRead = {static_cast<char>(TELEMETRY_ARRAY), 22};
    const std::string sValues("\x07\x00\xff\xff", 4);
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript(), declared, {Close(), Hold(), Accept()}, VersionScript(),
                                            declared}));
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(), {Close(), Hold(), Accept()}, GreetingScript(),
                                                    {Expect(sRead), Send(Reply(sValues))}}));
    CHandle handle(true, true);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    ASSERT_EQ(KEVU_OK, kevu_define_array(handle.p, 22, "NL_A;NL_B", 2));
    ASSERT_TRUE(rcode.WaitForHold()) << rcode.Failure();
    ASSERT_TRUE(telemetry.WaitForHold()) << telemetry.Failure();
    rcode.Release();
    telemetry.Release();
    short asValues[2] = {0, 0};
    EXPECT_EQ(KEVU_OK, kevu_read_array(handle.p, 22, asValues, 2));
    EXPECT_EQ(7, asValues[0]);
    EXPECT_EQ(-1, asValues[1]);
    EXPECT_EQ(2, kevu_reconnects(handle.p));
    EXPECT_TRUE(rcode.Finish()) << rcode.Failure();
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
}

// ---- A connect with an end ----

// A listener at the telemetry port whose queue of connections is full and never taken: the system
// drops what a further connect sends, as an address where nothing answers does.
class CFullListener {
public:
    CFullListener() : m_hListener(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(TELEMETRY_PORT);
        memcpy(&addr.sin_addr, TestAddress(), 4);
        const BOOL bReuse = TRUE;
        setsockopt(m_hListener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&bReuse), sizeof bReuse);
        m_bListening = bind(m_hListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(m_hListener, 0) == 0;
        // The queue takes one connection more than its length; these fill it.
        for (SOCKET& hFiller : m_ahFillers) {
            hFiller = socket(AF_INET, SOCK_STREAM, 0);
            u_long ulNonBlocking = 1;
            ioctlsocket(hFiller, FIONBIO, &ulNonBlocking);
            connect(hFiller, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            WaitWritable(hFiller, 100);
        }
    }
    ~CFullListener()
    {
        for (SOCKET hFiller : m_ahFillers)
            closesocket(hFiller);
        closesocket(m_hListener);
    }
    bool IsListening() const { return m_bListening; }

private:
    SOCKET m_hListener;
    bool m_bListening;
    SOCKET m_ahFillers[3];
};

TEST(Healing, AConnectToADeviceThatTakesNoConnectionEndsWithTheCallsTime)
{
    ASSERT_TRUE(StartServerSockets());
    CFullListener listener;
    ASSERT_TRUE(listener.IsListening());
    for (int msTimeout : {0, 300}) {
        SCOPED_TRACE(msTimeout);
        const RealClock::time_point tStart = RealClock::now();
        kevu_device* p = nullptr;
        EXPECT_EQ(KEVU_ERROR_UNREACHABLE, kevu_open_timeout(TestAddressText().c_str(), 0, msTimeout, &p, nullptr));
        EXPECT_EQ(nullptr, p);
        EXPECT_LT(SecondsSince(tStart), SECONDS_CUT_SHORT) << "not the system's connect of minutes";
    }
}

// ---- A call that can be stopped ----

// A call that waits for a reply the device holds back, and what the device does after it: the late
// reply, then for the next request its own.
struct WAIT {
    const char* szName;
    bool bRcode;
    std::vector<PeerStep> script;
    std::string sRequest;
    std::function<int(kevu_device*)> call;
};

std::vector<WAIT> Waits()
{
    const std::string sQuery = Text(ValueQuery("NL_Ticks"));
    const std::string sBlock = Block('n');
    return {
        {"a telemetry reply", false,
         Joined({GreetingScript(), {Expect(RAW_BLOCK), Hold(), Send(Reply(Block('o'))), Expect(RAW_BLOCK),
                                    Send(Reply(sBlock))}}),
         RAW_BLOCK,
         [sBlock](kevu_device* p) {
             bool bSame = false;
             const int nResult = RawBlock(p, sBlock, &bSame);
             return nResult == KEVU_OK && !bSame ? KEVU_ERROR_REPLY : nResult;
         }},
        {"a value query's echo", true,
         Joined({VersionScript(), {Expect(sQuery), Hold(), Send(sQuery + Text("1")), Expect(sQuery),
                                   Send(sQuery + Text("2"))}}),
         sQuery,
         [](kevu_device* p) {
             int nValue = 0;
             const int nResult = kevu_variable(p, "NL_Ticks", &nValue);
             return nResult == KEVU_OK && nValue != 2 ? KEVU_ERROR_REPLY : nResult;
         }},
    };
}

// Plays each wait: the call is cancelled by cancel() once the device has its request, returns
// KEVU_ERROR_CANCELLED long before its deadline, and has sent nothing more; the device then sends
// the late reply, and the next call gets its own.
void ExpectEachWaitCancelled(const std::function<void(kevu_device*)>& cancel)
{
    for (const WAIT& wait : Waits()) {
        SCOPED_TRACE(wait.szName);
        const std::string sHandshake = wait.bRcode ? Text(ValueQuery("NL_Version")) : TELEMETRY_HELLO_BYTES;
        CScriptedPeer peer(wait.bRcode ? RCODE_PORT : TELEMETRY_PORT, wait.script);
        std::unique_ptr<CScriptedPeer> pGreeting;
        if (wait.bRcode)
            pGreeting.reset(new CScriptedPeer(TELEMETRY_PORT, GreetingScript()));
        CHandle handle(wait.bRcode, false);
        ASSERT_EQ(KEVU_OK, handle.nResult);
        kevu_set_timeout(handle.p, MS_LONG_CALL);
        std::atomic<bool> bCancelled(false);
        std::thread canceller([&] {
            for (RealClock::time_point t = RealClock::now(); SecondsSince(t) < SECONDS_CUT_SHORT;) {
                if (peer.WaitForHold(20)) {
                    cancel(handle.p);
                    bCancelled = true;
                    return;
                }
            }
        });
        const RealClock::time_point tStart = RealClock::now();
        EXPECT_EQ(KEVU_ERROR_CANCELLED, wait.call(handle.p));
        EXPECT_LT(SecondsSince(tStart), SECONDS_CUT_SHORT);
        canceller.join();
        ASSERT_TRUE(bCancelled);
        EXPECT_EQ(sHandshake + wait.sRequest, peer.Received()) << "nothing sent after the cancel";
        peer.Release();
        kevu_set_timeout(handle.p, 0);
        EXPECT_EQ(KEVU_OK, wait.call(handle.p)) << "in step: the late reply is taken, this call's is its own";
        EXPECT_TRUE(peer.Finish()) << peer.Failure();
    }
}

TEST(Cancel, FromAnotherThreadStopsTheWaitingCallAndTheNextWorks)
{
    ExpectEachWaitCancelled([](kevu_device* p) { EXPECT_EQ(KEVU_OK, kevu_cancel(p)); });
}

TEST(Cancel, WithNoCallWaitingLeavesTheNextCallAlone)
{
    const std::string sBlock = Block('q');
    CScriptedPeer peer(TELEMETRY_PORT, Joined({GreetingScript(), {Expect(RAW_BLOCK), Send(Reply(sBlock))}}));
    CHandle handle(false, false);
    ASSERT_EQ(KEVU_OK, handle.nResult);
    EXPECT_EQ(KEVU_OK, kevu_cancel(handle.p));
    bool bSame = false;
    EXPECT_EQ(KEVU_OK, RawBlock(handle.p, sBlock, &bSame));
    EXPECT_TRUE(bSame);
    EXPECT_EQ(KEVU_ERROR_ARGUMENT, kevu_cancel(nullptr));
}

#ifndef _WIN32
// The handle the signal handler cancels: a signal handler sees only what is global.
std::atomic<kevu_device*> theDeviceToCancel(nullptr);

void CancelOnSignal(int)
{
    kevu_cancel(theDeviceToCancel.load());
}

TEST(Cancel, FromASignalHandlerStopsTheWaitingCall)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = CancelOnSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));
    const pthread_t caller = pthread_self();
    ExpectEachWaitCancelled([caller](kevu_device* p) {
        theDeviceToCancel = p;
        pthread_kill(caller, SIGUSR1);
    });
    sigaction(SIGUSR1, &previous, nullptr);
}
#endif

} // namespace

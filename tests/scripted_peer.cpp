/*
 * Plays a script of socket steps on a thread of its own while the test watches from another. The
 * constructor listens and starts Play, which accepts a client, takes the steps in order and then
 * goes on recording what the client sends. The two threads meet in the atomic flags and in the
 * strings and client socket guarded by m_lock. A test may pair WaitForHold with Release to order
 * its own actions against the script, and calls Finish for the verdict; the destructor stops and
 * joins the thread.
 */
#include "tests/scripted_peer.h"

#include "tests/real_time.h"
#include "tests/test_address.h"

// Bounds each single receive of an Expect; Accept and AwaitClose allow twice as much.
static const int MS_STEP_TIMEOUT = 5000;
static const int MS_POLL = 20;

PeerStep Expect(const std::string& sBytes) { return PeerStep{PeerStep::EXPECT, sBytes, 0}; }
PeerStep Send(const std::string& sBytes) { return PeerStep{PeerStep::SEND, sBytes, 0}; }
PeerStep Stream(const std::string& sBytes, int ms) { return PeerStep{PeerStep::STREAM, sBytes, ms}; }
PeerStep Pause(int ms) { return PeerStep{PeerStep::PAUSE, std::string(), ms}; }
PeerStep Hold() { return PeerStep{PeerStep::HOLD, std::string(), 0}; }
PeerStep Close() { return PeerStep{PeerStep::CLOSE, std::string(), 0}; }
PeerStep AwaitClose() { return PeerStep{PeerStep::AWAIT_CLOSE, std::string(), 0}; }
PeerStep Accept() { return PeerStep{PeerStep::ACCEPT, std::string(), 0}; }

// The NUL is added by count, because appending the literal "\0" would add nothing.
std::string Text(const std::string& s) { return s + std::string(1, '\0'); }

std::string Length(int cb)
{
    // Unsigned, so that the shifts are well defined; 260 (0x104) gives the bytes 04 01 00 00.
    const DWORD dw = static_cast<DWORD>(cb);
    const char ach[4] = {static_cast<char>(dw & 0xFF), static_cast<char>((dw >> 8) & 0xFF),
                         static_cast<char>((dw >> 16) & 0xFF), static_cast<char>((dw >> 24) & 0xFF)};
    return std::string(ach, 4);
}

// The length does not count its own 4 bytes: a payload of "abc" gives 03 00 00 00 and then the 3
// letters.
std::string Reply(const std::string& sPayload) { return Length(static_cast<int>(sPayload.size())) + sPayload; }

std::string Repeated(const std::string& s, int cTimes)
{
    std::string sAll;
    for (int i = 0; i < cTimes; ++i)
        sAll += s;
    return sAll;
}

std::string Greeting(BYTE bMajor, BYTE bMinor)
{
    // The explicit 8 takes in the literal's terminating NUL; with two version bytes and two more
    // characters that makes 12.
    std::string s("Nimbrel", 8);
    s += static_cast<char>(bMajor);
    s += static_cast<char>(bMinor);
    s += "xy";
    return s;
}

CScriptedPeer::CScriptedPeer(unsigned short nPort, const std::vector<PeerStep>& script)
    : m_script(script), m_hClient(INVALID_SOCKET), m_bScriptDone(false), m_bClientClosed(false), m_bStop(false),
      m_bReleased(false), m_cHoldsReached(0), m_cHoldsAwaited(0)
{
    // The thread starts here rather than in the initializer list, so that Play finds every member
    // constructed. When listening fails no thread runs and m_bScriptDone stays false.
    if (m_listener.Listen(TestAddress(), nPort))
        m_thread = std::thread(&CScriptedPeer::Play, this);
    else
        Fail("cannot listen at " + TestAddressText());
}

CScriptedPeer::~CScriptedPeer()
{
    // Set before the shutdown, so that a step ended by it is not followed by another.
    m_bStop = true;
    {
        // A send to a client that reads nothing blocks: shutting the connection down ends it.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_hClient != INVALID_SOCKET)
            shutdown(m_hClient, SD_BOTH);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Only after the join, since Play uses the socket without the lock and must not have it closed
    // under it.
    CloseTheClient();
}

void CScriptedPeer::CloseTheClient()
{
    // Closing and forgetting the handle under one lock keeps the destructor from shutting down a
    // handle already closed.
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_hClient != INVALID_SOCKET)
        CloseClient(m_hClient);
    m_hClient = INVALID_SOCKET;
    // The connection is over, whichever side ended it.
    m_bClientClosed = true;
}

void CScriptedPeer::StreamFor(const std::string& sBytes, int ms)
{
    // The time is checked only between whole sends, so a slow client can stretch the stream past
    // ms. A failed send ends it early without failing the script.
    const RealClock::time_point tEnd = RealClock::now() + std::chrono::milliseconds(ms);
    while (!m_bStop && RealClock::now() < tEnd &&
           SendAll(m_hClient, sBytes.data(), static_cast<int>(sBytes.size()))) {
    }
}

bool CScriptedPeer::IsListening() const { return m_listener.IsOpen(); }

void CScriptedPeer::Record(const char* pch, int cb)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sReceived.append(pch, static_cast<size_t>(cb));
}

void CScriptedPeer::Fail(const std::string& sWhy)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The first reason is kept.
    if (m_sFailure.empty())
        m_sFailure = sWhy;
}

static std::string Printable(const std::string& s)
{
    static const char szHex[] = "0123456789abcdef";
    std::string sOut;
    // Read as unsigned char, so that bytes from 128 up index szHex correctly: a newline (10)
    // becomes \x0a.
    for (unsigned char ch : s) {
        if (ch >= 32 && ch < 127) {
            sOut += static_cast<char>(ch);
        } else {
            sOut += "\\x";
            sOut += szHex[ch >> 4];
            sOut += szHex[ch & 15];
        }
    }
    return sOut;
}

void CScriptedPeer::Play()
{
    std::vector<PeerStep> steps;
    steps.push_back(Accept());
    steps.insert(steps.end(), m_script.begin(), m_script.end());
    for (const PeerStep& step : steps) {
        if (m_bStop)
            break;
        if (step.kind == PeerStep::ACCEPT) {
            CloseTheClient();
            SOCKET hClient = INVALID_SOCKET;
            // At most 2 * 5000 / 20 = 500 tries, each one looking at m_bStop again.
            for (int ms = 0; ms < 2 * MS_STEP_TIMEOUT && !m_bStop && hClient == INVALID_SOCKET; ms += MS_POLL)
                hClient = m_listener.Accept(MS_POLL);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_hClient = hClient;
            }
            if (m_hClient == INVALID_SOCKET) {
                Fail("no client connected");
                break;
            }
            // CloseTheClient set this above, even with no earlier client; left true, it would end
            // AwaitClose and the recording after the script at once.
            m_bClientClosed = false;
        } else if (step.kind == PeerStep::EXPECT) {
            // Only what the client sent is recorded, however little of the expectation came.
            std::string sGot(step.sBytes.size(), '\0');
            int cbGot = 0;
            while (cbGot < static_cast<int>(sGot.size())) {
                // The bytes may come in several pieces. Asking only for what is still missing
                // leaves later bytes for the next step.
                const int n = ReceiveSome(m_hClient, &sGot[cbGot], static_cast<int>(sGot.size()) - cbGot, MS_STEP_TIMEOUT);
                if (n <= 0)
                    break;
                Record(&sGot[cbGot], n);
                cbGot += n;
            }
            sGot.resize(static_cast<size_t>(cbGot));
            if (sGot != step.sBytes) {
                Fail("expected \"" + Printable(step.sBytes) + "\", received \"" + Printable(sGot) + "\"");
                break;
            }
        } else if (step.kind == PeerStep::SEND) {
            SendAll(m_hClient, step.sBytes.data(), static_cast<int>(step.sBytes.size()));
        } else if (step.kind == PeerStep::STREAM) {
            StreamFor(step.sBytes, step.ms);
        } else if (step.kind == PeerStep::PAUSE) {
            // In steps, so that a peer being destroyed does not wait out a long pause.
            for (int ms = 0; ms < step.ms && !m_bStop; ms += MS_POLL)
                Sleep(static_cast<DWORD>(step.ms - ms < MS_POLL ? step.ms - ms : MS_POLL));
        } else if (step.kind == PeerStep::HOLD) {
            // Raised before the wait, so that WaitForHold can report the hold while the script
            // stands at it.
            ++m_cHoldsReached;
            // The exchange uses up the release, so one Release passes one hold. A release given
            // early is remembered, but two given before a hold count as one.
            while (!m_bStop && !m_bReleased.exchange(false))
                Sleep(MS_POLL);
        } else if (step.kind == PeerStep::CLOSE) {
            CloseTheClient();
        } else if (step.kind == PeerStep::AWAIT_CLOSE) {
            char ach[4096];
            int ms = 0;
            for (; !m_bStop && !m_bClientClosed && ms < 2 * MS_STEP_TIMEOUT; ms += MS_POLL) {
                if (!WaitReadable(m_hClient, MS_POLL))
                    continue;
                // Both an orderly close (0) and an error such as a reset (negative) count as the
                // client's close.
                const int n = recv(m_hClient, ach, sizeof ach, 0);
                if (n > 0)
                    Record(ach, n);
                else
                    m_bClientClosed = true;
            }
            if (!m_bClientClosed) {
                Fail("the client kept its connection");
                break;
            }
        }
    }
    // Reached after a failed step too, so Finish need not wait out its timeout; the failure is
    // stored before this flag and is there when Finish reads it.
    m_bScriptDone = true;
    // Record what the client sends after the script until it closes or the peer is destroyed.
    char ach[4096];
    while (!m_bStop && m_hClient != INVALID_SOCKET && !m_bClientClosed) {
        const int n = ReceiveSome(m_hClient, ach, sizeof ach, MS_POLL);
        if (n > 0)
            Record(ach, n);
        else if (n == 0)
            m_bClientClosed = true;
    }
}

testing::AssertionResult CScriptedPeer::Finish(int msTimeout)
{
    for (int ms = 0; !m_bScriptDone && ms < msTimeout; ms += MS_POLL)
        Sleep(MS_POLL);
    // Looked at before m_bScriptDone, so that a peer that could not listen reports that and not an
    // unfinished script.
    const std::string sFailure = Failure();
    if (!sFailure.empty())
        return testing::AssertionFailure() << "the peer's script failed: " << sFailure << "; it received \""
                                           << Received() << "\"";
    if (!m_bScriptDone)
        return testing::AssertionFailure() << "the peer's script had not ended; it received \"" << Received()
                                           << "\"";
    return testing::AssertionSuccess();
}

std::string CScriptedPeer::Received() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sReceived;
}

std::string CScriptedPeer::Failure() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sFailure;
}

void CScriptedPeer::Release() { m_bReleased = true; }

bool CScriptedPeer::WaitForHold(int msTimeout)
{
    // Each wait is for the next hold: the holds reached so far, less the releases taken.
    for (int ms = 0; ms < msTimeout; ms += MS_POLL) {
        // With one hold reached and none reported this succeeds at once, and the next call waits
        // for a second hold. A wait that times out uses up nothing. m_cHoldsAwaited is a plain
        // int, so one thread at a time may call this.
        if (m_cHoldsReached > m_cHoldsAwaited) {
            ++m_cHoldsAwaited;
            return true;
        }
        Sleep(MS_POLL);
    }
    return false;
}

bool CScriptedPeer::WaitForClientClose(int msTimeout)
{
    // Play notices a client's close only in AwaitClose or after the script, not while it stands at
    // a Hold. The peer's own Close step sets the flag as well.
    for (int ms = 0; !m_bClientClosed && ms < msTimeout; ms += MS_POLL)
        Sleep(MS_POLL);
    return m_bClientClosed;
}

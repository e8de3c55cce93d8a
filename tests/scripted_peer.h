// A device peer that plays a script of exact exchanges at one port of the test's address and
// records every byte the client sent. Scripts read as tables:
//
//     CScriptedPeer peer(TELEMETRY_PORT, {Expect(" "), Send(Greeting(2, 51)), Pause(100), Close()});
//
// The script begins by accepting a client; Accept() in it waits for the next one.
#pragma once

#include "listener/listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PeerStep {
    enum Kind { EXPECT, SEND, STREAM, PAUSE, HOLD, CLOSE, AWAIT_CLOSE, ACCEPT };
    Kind kind;
    std::string sBytes;
    int ms;
};

// Reads exactly these bytes from the client; any difference ends the script.
PeerStep Expect(const std::string& sBytes);
// Sends these bytes in one piece.
PeerStep Send(const std::string& sBytes);
// Sends these bytes over and over, as fast as the client takes them, for ms milliseconds.
PeerStep Stream(const std::string& sBytes, int ms);
PeerStep Pause(int ms);
// Waits until the test releases the peer (Release), so that what follows comes only after what the
// test did first, however long that took.
PeerStep Hold();
// Closes the client connection.
PeerStep Close();
// Waits until the client closes or resets the connection, recording what it sends meanwhile.
PeerStep AwaitClose();
// Waits for the next client.
PeerStep Accept();

// Text with its terminating NUL, as the Rcode interpreter sends and receives it.
std::string Text(const std::string& s);
// A telemetry reply: the 4-byte little-endian length, then the payload.
std::string Reply(const std::string& sPayload);
std::string Length(int cb);
// The 12-byte telemetry greeting.
std::string Greeting(BYTE bMajor, BYTE bMinor);
// s cTimes over, as a stream of the same command or reply.
std::string Repeated(const std::string& s, int cTimes);

class CScriptedPeer {
public:
    CScriptedPeer(unsigned short nPort, const std::vector<PeerStep>& script);
    ~CScriptedPeer();
    CScriptedPeer(const CScriptedPeer&) = delete;
    CScriptedPeer& operator=(const CScriptedPeer&) = delete;

    bool IsListening() const;
    // Waits for the script to end; true when every expectation was met, else false with the unmet
    // expectation, or the step the script is at, as its message. After the script the connection
    // stays open, and what the client sends goes on being recorded.
    testing::AssertionResult Finish(int msTimeout = 10000);
    // Everything the client has sent so far, in order.
    std::string Received() const;
    // The first unmet expectation, empty when there was none.
    std::string Failure() const;
    // Waits until the client has closed its connection (or msTimeout passes); true if it did.
    bool WaitForClientClose(int msTimeout);
    // Lets the script go on past the Hold() it is at, or the next one it comes to.
    void Release();
    // Waits until the script has reached a Hold() (or msTimeout passes); true if it has, and all of
    // the steps before it are done.
    bool WaitForHold(int msTimeout = 10000);

private:
    void Play();
    void StreamFor(const std::string& sBytes, int ms);
    void Record(const char* pch, int cb);
    void Fail(const std::string& sWhy);
    void CloseTheClient();

    std::vector<PeerStep> m_script;
    CListener m_listener;
    SOCKET m_hClient;
    mutable std::mutex m_lock;
    std::string m_sReceived;
    std::string m_sFailure;
    std::atomic<bool> m_bScriptDone;
    std::atomic<bool> m_bClientClosed;
    std::atomic<bool> m_bStop;
    std::atomic<bool> m_bReleased;
    std::atomic<int> m_cHoldsReached;
    // The holds that WaitForHold has reported.
    int m_cHoldsAwaited;
    std::thread m_thread;
};

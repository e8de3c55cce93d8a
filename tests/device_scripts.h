// The device's side of the channel handshakes and of the value query, as scripts for the peer, so
// that every test of the channels and the exports plays them the same way.
#pragma once

#include "kevuh25.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <initializer_list>
#include <string>
#include <vector>

// The byte the client greets the telemetry server with.
const std::string TELEMETRY_HELLO_BYTES(1, static_cast<char>(TELEMETRY_HELLO));

// The Rcode value query for a variable, without its NUL.
inline std::string ValueQuery(const std::string& sName)
{
    return "PRINT:%d:" + sName;
}

// Scripts played one after the other.
inline std::vector<PeerStep> Joined(std::initializer_list<std::vector<PeerStep>> scripts)
{
    std::vector<PeerStep> joined;
    for (const std::vector<PeerStep>& script : scripts)
        joined.insert(joined.end(), script.begin(), script.end());
    return joined;
}

// The telemetry server's side of a connect: the client's 0x20, then these greeting bytes.
inline std::vector<PeerStep> GreetingScript(const std::string& sGreeting = Greeting(2, 51))
{
    return {Expect(TELEMETRY_HELLO_BYTES), Send(sGreeting)};
}

// The interpreter's side of one value query: the query, then the echo and the value text.
inline std::vector<PeerStep> ValueScript(const std::string& sName, const std::string& sValue,
                                         const std::string& sEcho)
{
    return {Expect(Text(ValueQuery(sName))), Send(Text(sEcho)), Send(Text(sValue))};
}

inline std::vector<PeerStep> ValueScript(const std::string& sName, const std::string& sValue)
{
    return ValueScript(sName, sValue, ValueQuery(sName));
}

// The interpreter's side of the Rcode connect: "NL_Version" answered with sVersion.
inline std::vector<PeerStep> VersionScript(const std::string& sVersion = "251")
{
    return ValueScript("NL_Version", sVersion);
}

// The telemetry server's side of a connect, then of camera frame requests that it answers
// "nothing ready" each just within the receive window: each fetch asks eleven times, some 10 s.
inline std::vector<PeerStep> NothingReadyInTimeScript()
{
    const std::string sFrameRequest(1, static_cast<char>(TELEMETRY_LARGE_IMAGE));
    std::vector<PeerStep> script = GreetingScript();
    for (int i = 0; i < 60; ++i) {
        script.push_back(Expect(sFrameRequest));
        script.push_back(Pause(900));
        script.push_back(Send(Length(0)));
    }
    return script;
}

// Opens a channel's TCP connection to the test's device without the greeting or the version
// check, for tests of what comes after the connect.
inline bool OpenWithoutHandshake(CClientSocket* pChannel, unsigned short nPort)
{
    return pChannel->Connect(TestAddress(), nPort);
}

// The simulated device against clients that misbehave: whatever one does, the next is served.
#include "kevuh25.h"
#include "simulator/device.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct MisbehavingClient {
    const char* szName;
    unsigned short nPort;
    std::string sBytes;
    // Waits this long before leaving, reading none of the device's replies.
    int msStay;
};

std::ostream& operator<<(std::ostream& os, const MisbehavingClient& client)
{
    return os << client.szName;
}

std::string EveryByte(int cTimes)
{
    std::string s;
    for (int i = 0; i < cTimes; ++i)
        for (int b = 0; b < 256; ++b)
            s += static_cast<char>(b);
    return s;
}

const MisbehavingClient theClients[] = {
    {"RcodeTextLongerThanAnyBuffer", RCODE_PORT, std::string(100000, 'A') + std::string(1, '\0'), 100},
    {"RcodeCommandWithoutItsNul", RCODE_PORT, "PRINT:%d:NL_Version", 100},
    {"RcodeGarbage", RCODE_PORT, EveryByte(4), 100},
    {"RcodeSilence", RCODE_PORT, "", 300},
    {"TelemetryGarbage", TELEMETRY_PORT, EveryByte(4), 100},
    {"TelemetryArrayReadCutShort", TELEMETRY_PORT, "6", 100},
    {"TelemetryFramesNeverRead", TELEMETRY_PORT, std::string(100, '$'), 300},
    {"TelemetrySilence", TELEMETRY_PORT, "", 300},
};

class Robustness : public ::testing::TestWithParam<MisbehavingClient> {
protected:
    void SetUp() override { ASSERT_TRUE(m_device.Start(TestAddress(), nullptr)); }

    CSimulatedDevice m_device;
};

// However long a loaded machine takes the device to be done with the client before: far above
// the idle time below, so that a client that is never served still fails.
const DWORD MS_PATIENCE = 30000;

// A client that uses the device as it should, on both servers. It waits for its turn: with the
// usual receive windows of 1 to 2 s it would race the device's own time for the client before.
void ExpectServed()
{
    CRcodeSocket rcode;
    rcode.SetCallTimeout(MS_PATIENCE);
    rcode.BeginCall();
    ASSERT_TRUE(rcode.Connect(TestAddress()));
    EXPECT_EQ(260, rcode.GetVariable("NL_Version"));
    CTelemetrySocket telemetry;
    telemetry.SetCallTimeout(MS_PATIENCE);
    telemetry.BeginCall();
    ASSERT_TRUE(telemetry.Connect(TestAddress()));
    BYTE abMap[CB_COLOR_DATA];
    EXPECT_TRUE(telemetry.GetColorData(abMap));
}

TEST_P(Robustness, TheNextClientIsServed)
{
    const MisbehavingClient& client = GetParam();
    {
        CClientSocket socket;
        ASSERT_TRUE(socket.Connect(TestAddress(), client.nPort));
        if (!client.sBytes.empty()) {
            EXPECT_TRUE(socket.Send(client.sBytes.data(), static_cast<int>(client.sBytes.size())));
        }
        Sleep(static_cast<DWORD>(client.msStay));
    }
    ExpectServed();
}

std::string NameOf(const ::testing::TestParamInfo<MisbehavingClient>& clientInfo)
{
    return clientInfo.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Clients, Robustness, ::testing::ValuesIn(theClients), NameOf);

class RobustnessOnOneConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Start(TestAddress(), nullptr));
        ASSERT_TRUE(m_rcode.Connect(TestAddress()));
    }

    std::string NextString()
    {
        char sz[512];
        return m_rcode.ReceiveString(sz, sizeof sz) ? sz : "(nothing)";
    }

    CSimulatedDevice m_device;
    CRcodeSocket m_rcode;
};

TEST_F(RobustnessOnOneConnection, ALongTextIsRefusedAndTheConnectionGoesOn)
{
    const std::string sLong(5000, 'B');
    ASSERT_TRUE(m_rcode.SendString(sLong.c_str()));
    EXPECT_EQ("ERROR: command longer than 255 characters\r\n", NextString());
    EXPECT_EQ(260, m_rcode.GetVariable("NL_Version"));
}

TEST_F(RobustnessOnOneConnection, TheLongestCommandFitsTheBuffer)
{
    // "SET" and the name and value padded with blanks to the 255 characters the buffer holds.
    std::string sCommand = "SET fits 7";
    sCommand.insert(3, 255 - sCommand.size(), ' ');
    ASSERT_TRUE(m_rcode.SendString(sCommand.c_str()));
    EXPECT_EQ(sCommand + "\r\n", NextString());
    EXPECT_EQ("OK\r\n", NextString());
    sCommand.insert(3, 1, ' ');
    ASSERT_TRUE(m_rcode.SendString(sCommand.c_str()));
    EXPECT_EQ("ERROR: command longer than 255 characters\r\n", NextString());
}

TEST(RobustnessOfOneClientAtATime, ASilentClientHoldsTheServerUntilItLeaves)
{
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    CClientSocket silent;
    ASSERT_TRUE(silent.Connect(TestAddress(), RCODE_PORT));
    CRcodeSocket waiting;
    EXPECT_FALSE(waiting.Connect(TestAddress())) << "its query waits in the backlog, unanswered";
    silent.Close();
    CRcodeSocket next;
    ASSERT_TRUE(next.Connect(TestAddress()));
    EXPECT_EQ(260, next.GetVariable("NL_Version"));
}

// Clients that stay connected and get stuck, each holding its server until its idle time drops it.
// The idle time is above the half second that an Rcode client waits after connecting.
struct StuckClient {
    const char* szName;
    unsigned short nPort;
    std::string sBytes;
};

std::ostream& operator<<(std::ostream& os, const StuckClient& client)
{
    return os << client.szName;
}

// Bytes of no request: neither the telemetry server's command bytes nor a whole Rcode command.
std::string NoRequests()
{
    std::string s;
    for (int i = 0; i < 4000; ++i)
        s += static_cast<char>(0x80 + i % 0x70);
    return s;
}

const StuckClient theStuckClients[] = {
    {"TelemetrySilent", TELEMETRY_PORT, ""},
    {"RcodeSilent", RCODE_PORT, ""},
    {"TelemetryGarbage", TELEMETRY_PORT, NoRequests()},
    {"RcodeGarbage", RCODE_PORT, NoRequests()},
    // Far more frames than the connection's buffers hold, none of them read.
    {"TelemetryNeverReading", TELEMETRY_PORT, std::string(2000, '$')},
};

std::vector<std::string> theLog;
std::mutex theLogLock;

void KeepLine(const std::string& sLine)
{
    std::lock_guard<std::mutex> lock(theLogLock);
    theLog.push_back(sLine);
}

class IdleClients : public ::testing::TestWithParam<StuckClient> {};

TEST_P(IdleClients, AreDroppedAfterTheIdleTimeAndTheNextIsServed)
{
    theLog.clear();
    CSimulatedDevice device;
    device.SetIdleLimit(1000, KeepLine);
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    const StuckClient& client = GetParam();
    CClientSocket stuck;
    ASSERT_TRUE(stuck.Connect(TestAddress(), client.nPort));
    if (!client.sBytes.empty()) {
        EXPECT_TRUE(stuck.Send(client.sBytes.data(), static_cast<int>(client.sBytes.size())));
    }
    // While the stuck client stays, connected: the next is served once it has been dropped.
    ExpectServed();
    // (The served client's own Rcode channel may sit idle long enough to be dropped too, while it
    // waits for a stuck telemetry client to go.)
    const std::string sDropped = std::string("dropped the client of the ") +
                                 (client.nPort == TELEMETRY_PORT ? "telemetry" : "Rcode") + " server (port " +
                                 std::to_string(client.nPort) +
                                 "): it made no request, or took no reply, for 1 s; the next client is served";
    std::lock_guard<std::mutex> lock(theLogLock);
    EXPECT_EQ(1, std::count(theLog.begin(), theLog.end(), sDropped)) << theLog.size() << " lines";
}

std::string StuckNameOf(const ::testing::TestParamInfo<StuckClient>& clientInfo)
{
    return clientInfo.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Clients, IdleClients, ::testing::ValuesIn(theStuckClients), StuckNameOf);

TEST(IdleClientsAtWork, AClientThatKeepsAskingIsNeverDropped)
{
    theLog.clear();
    CSimulatedDevice device;
    device.SetIdleLimit(1000, KeepLine);
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    CRcodeSocket rcode;
    ASSERT_TRUE(rcode.Connect(TestAddress()));
    for (int i = 0; i < 8; ++i) {
        Sleep(300);
        EXPECT_EQ(260, rcode.GetVariable("NL_Version")) << i;
    }
    std::lock_guard<std::mutex> lock(theLogLock);
    EXPECT_TRUE(theLog.empty());
}

// What a client sends, four times a second, and whether that keeps it past the idle time: only a
// request the device knows does, whatever it answers; bytes of no request, an unknown Rcode
// command or an empty one do not, however often they come.
struct ActivityRow {
    const char* szName;
    unsigned short nPort;
    std::string sBytes;
    bool bKeeps;
};

std::ostream& operator<<(std::ostream& os, const ActivityRow& row)
{
    return os << row.szName;
}

const ActivityRow theActivityRows[] = {
    {"RcodeValueQuery", RCODE_PORT, std::string("PRINT:%d:NL_Version", 20), true},
    {"RcodeQueryOfNoVariable", RCODE_PORT, std::string("PRINT:%d:NL_Nothing", 20), true},
    {"RcodeSetWithoutItsValue", RCODE_PORT, std::string("SET x", 6), true},
    {"RcodeList", RCODE_PORT, std::string("list", 5), true},
    {"RcodeUnknownCommand", RCODE_PORT, std::string("nonsense", 9), false},
    {"RcodeEmptyCommand", RCODE_PORT, std::string(" ", 2), false},
    {"RcodeTextWithoutItsNul", RCODE_PORT, "PRINT:%d:NL_Version", false},
    {"TelemetryColourMap", TELEMETRY_PORT, "#", true},
    {"TelemetryReadOfNoArray", TELEMETRY_PORT, "6\x19", true},
    {"TelemetryUnknownByte", TELEMETRY_PORT, "A", false},
};

class IdleRule : public ::testing::TestWithParam<ActivityRow> {};

TEST_P(IdleRule, OnlyRequestsTheDeviceKnowsKeepAClient)
{
    const ActivityRow& row = GetParam();
    theLog.clear();
    CSimulatedDevice device;
    // Eight times the pause between two sends, for a loaded machine.
    device.SetIdleLimit(2000, KeepLine);
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    CClientSocket client;
    ASSERT_TRUE(client.Connect(TestAddress(), row.nPort));
    // Three idle times long, each reply taken as it comes.
    bool bGone = false;
    for (int i = 0; i < 24 && !bGone; ++i) {
        bGone = !client.Send(row.sBytes.data(), static_cast<int>(row.sBytes.size()));
        Sleep(250);
        bGone = bGone || client.IsPeerGone();
        if (!bGone)
            client.Purge();
    }
    // A client that is dropped finds its connection closed, however long a loaded machine takes.
    for (DWORD ms = 0; !row.bKeeps && !bGone && ms < MS_PATIENCE; ms += 100) {
        Sleep(100);
        bGone = client.IsPeerGone();
    }
    EXPECT_EQ(!row.bKeeps, bGone);
    // Stopped, the device has said all it will of the client.
    device.Stop();
    std::lock_guard<std::mutex> lock(theLogLock);
    EXPECT_EQ(row.bKeeps ? 0u : 1u, theLog.size());
}

std::string ActivityNameOf(const ::testing::TestParamInfo<ActivityRow>& rowInfo)
{
    return rowInfo.param.szName;
}

INSTANTIATE_TEST_SUITE_P(Requests, IdleRule, ::testing::ValuesIn(theActivityRows), ActivityNameOf);

TEST(RobustnessOfStopping, StopEndsAClientThatReadsNothing)
{
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    CClientSocket greedy;
    ASSERT_TRUE(greedy.Connect(TestAddress(), TELEMETRY_PORT));
    // Far more frame replies than the connection's buffers hold: within a second or two the device
    // is blocked in a send, which only the end of the connection releases.
    const std::string sRequests(2000, '$');
    ASSERT_TRUE(greedy.Send(sRequests.data(), static_cast<int>(sRequests.size())));
    Sleep(2000);
    device.Stop();
    CClientSocket after;
    EXPECT_FALSE(after.Connect(TestAddress(), TELEMETRY_PORT)) << "nothing listens after Stop";
}

} // namespace

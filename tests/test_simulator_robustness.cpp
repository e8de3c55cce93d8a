// The simulated device against clients that misbehave: whatever one does, the next is served.
#include "kevuh25.h"
#include "simulator/device.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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

// A client that uses the device as it should, on both servers.
void ExpectServed()
{
    CRcodeSocket rcode;
    ASSERT_TRUE(rcode.Connect(TestAddress()));
    EXPECT_EQ(260, rcode.GetVariable("NL_Version"));
    CTelemetrySocket telemetry;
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

// The simulated device against two hundred hostile clients in a fixed random order: endless,
// oversized and malformed texts, floods of requests whose replies are never read, and clients that
// leave in the middle of an exchange. Each is served when its turn comes, and after every batch the
// library, as a program uses it, is served as usual.
#include "VBKEVU/VBKEVU.h"
#include "kevuh25.h"
#include "simulator/device.h"
#include "tests/memory_dc.h"
#include "tests/scripted_peer.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

const KEVU_BOOL VB_TRUE = -1;
const int CCH_VALUE = 256;
const unsigned int SEED = 20240611;
const int C_HOSTILE_CLIENTS = 200;
const int C_CLIENTS_PER_BATCH = 20;
// How long a client waits for its turn and its replies: however long a loaded machine takes the
// device to be done with the client before and to answer a flood, while a device that no longer
// serves still fails the test.
const DWORD MS_PATIENCE = 30000;

const char VERSION_QUERY[] = "PRINT:%d:NL_Version";
// The interpreter's answer to VERSION_QUERY: its echo, then the value.
const std::string VERSION_REPLIES = std::string(VERSION_QUERY) + "\r\n" + '\0' + "260\r\n" + '\0';
const std::string LONG_COMMAND_REFUSAL = std::string("ERROR: command longer than 255 characters\r\n") + '\0';

typedef std::mt19937 Random;

// A number from nMin to nMax.
int Between(Random* pRandom, int nMin, int nMax)
{
    return std::uniform_int_distribution<int>(nMin, nMax)(*pRandom);
}

std::string RandomBytes(Random* pRandom, int cb)
{
    std::string s(static_cast<size_t>(cb), '\0');
    for (char& ch : s)
        ch = static_cast<char>(Between(pRandom, 0, 255));
    return s;
}

// What a hostile client's connection does once the server has begun to serve it. The sends are
// not checked: a server that reads no more makes them fail, which the next client then shows.
typedef void (*PFNBEHAVE)(CClientSocket* pSocket, Random* pRandom);

// ---- Rcode ----

void SendEndlessText(CClientSocket* pSocket, Random*)
{
    const std::string sText(1024 * 1024, 'A');
    pSocket->Send(sText.data(), static_cast<int>(sText.size()));
}

void SendOversizedCommand(CClientSocket* pSocket, Random* pRandom)
{
    const std::string sText(static_cast<size_t>(Between(pRandom, 256, 1024 * 1024)), 'B');
    pSocket->Send(sText.c_str(), static_cast<int>(sText.size()) + 1);
    pSocket->SendString(VERSION_QUERY);
    const std::string sExpected = LONG_COMMAND_REFUSAL + VERSION_REPLIES;
    std::string sReplies(sExpected.size(), '\0');
    EXPECT_TRUE(pSocket->ReceiveExact(&sReplies[0], static_cast<int>(sReplies.size())) && sReplies == sExpected)
        << "a command of " << sText.size() << " characters";
}

void SendRandomBytes(CClientSocket* pSocket, Random* pRandom)
{
    const std::string sBytes = RandomBytes(pRandom, Between(pRandom, 1, 8192));
    pSocket->Send(sBytes.data(), static_cast<int>(sBytes.size()));
}

// Empty commands among them are ignored; every query is answered, in order, across the server's
// reads of the stream.
void SendThousandsOfTinyCommands(CClientSocket* pSocket, Random* pRandom)
{
    const int cQueries = Between(pRandom, 1000, 2000);
    const std::string sCommands = Repeated(std::string(1, '\0') + VERSION_QUERY + '\0', cQueries);
    pSocket->Send(sCommands.data(), static_cast<int>(sCommands.size()));
    const std::string sExpected = Repeated(VERSION_REPLIES, cQueries);
    std::string sReplies(sExpected.size(), '\0');
    EXPECT_TRUE(pSocket->ReceiveExact(&sReplies[0], static_cast<int>(sReplies.size())) && sReplies == sExpected)
        << cQueries << " queries";
}

void SendCommandsNeverRead(CClientSocket* pSocket, Random* pRandom)
{
    const std::string sCommands = Repeated(std::string("SET stress_flood 7") + '\0', Between(pRandom, 1000, 5000));
    pSocket->Send(sCommands.data(), static_cast<int>(sCommands.size()));
    Sleep(static_cast<DWORD>(Between(pRandom, 0, 50)));
}

void SendCommandByteByByte(CClientSocket* pSocket, Random* pRandom)
{
    const std::string sQuery = std::string(VERSION_QUERY) + '\0';
    for (const char ch : sQuery) {
        pSocket->Send(&ch, 1);
        Sleep(static_cast<DWORD>(Between(pRandom, 0, 3)));
    }
    std::string sReplies(VERSION_REPLIES.size(), '\0');
    EXPECT_TRUE(pSocket->ReceiveExact(&sReplies[0], static_cast<int>(sReplies.size())) && sReplies == VERSION_REPLIES);
}

void LeaveInsideACommand(CClientSocket* pSocket, Random* pRandom)
{
    pSocket->Send(VERSION_QUERY, Between(pRandom, 1, static_cast<int>(sizeof VERSION_QUERY) - 2));
}

void LeaveInsideAReply(CClientSocket* pSocket, Random* pRandom)
{
    pSocket->SendString("LIST");
    std::vector<char> vchPart(static_cast<size_t>(Between(pRandom, 1, 20)));
    pSocket->ReceiveExact(vchPart.data(), static_cast<int>(vchPart.size()));
}

// ---- Telemetry ----

bool IsTelemetryCommand(char ch)
{
    const BYTE b = static_cast<BYTE>(ch);
    return b == TELEMETRY_HELLO || b == TELEMETRY_LARGE_IMAGE || b == TELEMETRY_COLOR_DATA ||
           b == TELEMETRY_RAW_BLOCK || b == TELEMETRY_ARRAY;
}

// Each is answered with length 0.
void SendUnknownCommands(CClientSocket* pSocket, Random* pRandom)
{
    std::string sBytes = RandomBytes(pRandom, Between(pRandom, 1, 1000));
    for (char& ch : sBytes)
        while (IsTelemetryCommand(ch))
            ch = static_cast<char>(Between(pRandom, 0, 255));
    pSocket->Send(sBytes.data(), static_cast<int>(sBytes.size()));
    const std::string sExpected(CB_REPLY_LENGTH * sBytes.size(), '\0');
    std::string sReplies(sExpected.size(), 'x');
    EXPECT_TRUE(pSocket->ReceiveExact(&sReplies[0], static_cast<int>(sReplies.size())) && sReplies == sExpected)
        << sBytes.size() << " unknown commands";
}

void LeaveBeforeTheArrayNumber(CClientSocket* pSocket, Random*)
{
    pSocket->SendByte(TELEMETRY_ARRAY);
}

void SendFramesNeverRead(CClientSocket* pSocket, Random* pRandom)
{
    const std::string sRequests(static_cast<size_t>(Between(pRandom, 10, 1000)), static_cast<char>(TELEMETRY_LARGE_IMAGE));
    pSocket->Send(sRequests.data(), static_cast<int>(sRequests.size()));
    Sleep(static_cast<DWORD>(Between(pRandom, 0, 100)));
}

// The first data request of a connection finds nothing ready; the second is a frame.
void LeaveInsideAFrame(CClientSocket* pSocket, Random* pRandom)
{
    pSocket->SendByte(TELEMETRY_LARGE_IMAGE);
    pSocket->SendByte(TELEMETRY_LARGE_IMAGE);
    std::vector<BYTE> vbPart(static_cast<size_t>(2 * CB_REPLY_LENGTH + Between(pRandom, 0, CB_LARGE_IMAGE - 1)));
    pSocket->ReceiveExact(vbPart.data(), static_cast<int>(vbPart.size()));
}

void LeaveAtOnce(CClientSocket*, Random*) {}

struct HostileClient {
    const char* szName;
    unsigned short nPort;
    PFNBEHAVE pfnBehave;
};

const HostileClient theHostileClients[] = {
    {"endless Rcode text", RCODE_PORT, SendEndlessText},
    {"oversized Rcode command", RCODE_PORT, SendOversizedCommand},
    {"random bytes to the interpreter", RCODE_PORT, SendRandomBytes},
    {"thousands of tiny Rcode commands", RCODE_PORT, SendThousandsOfTinyCommands},
    {"Rcode commands whose replies are never read", RCODE_PORT, SendCommandsNeverRead},
    {"an Rcode command byte by byte", RCODE_PORT, SendCommandByteByByte},
    {"leaving inside an Rcode command", RCODE_PORT, LeaveInsideACommand},
    {"leaving inside an Rcode reply", RCODE_PORT, LeaveInsideAReply},
    {"leaving the interpreter at once", RCODE_PORT, LeaveAtOnce},
    {"unknown telemetry commands", TELEMETRY_PORT, SendUnknownCommands},
    {"random bytes to the telemetry server", TELEMETRY_PORT, SendRandomBytes},
    {"leaving before the array number", TELEMETRY_PORT, LeaveBeforeTheArrayNumber},
    {"frames never read", TELEMETRY_PORT, SendFramesNeverRead},
    {"leaving inside a frame", TELEMETRY_PORT, LeaveInsideAFrame},
    {"leaving the telemetry server at once", TELEMETRY_PORT, LeaveAtOnce},
};

// Connects and waits until the server serves this client, then lets it misbehave and leave.
void RunHostileClient(const HostileClient& client, Random* pRandom)
{
    CClientSocket socket;
    socket.SetCallTimeout(MS_PATIENCE);
    socket.BeginCall();
    ASSERT_TRUE(socket.Connect(TestAddress(), client.nPort));
    if (client.nPort == TELEMETRY_PORT) {
        BYTE abGreeting[CB_GREETING];
        ASSERT_TRUE(socket.SendByte(TELEMETRY_HELLO) && socket.ReceiveExact(abGreeting, CB_GREETING))
            << "no greeting";
    } else {
        std::string sReplies(VERSION_REPLIES.size(), '\0');
        ASSERT_TRUE(socket.SendString(VERSION_QUERY) &&
                    socket.ReceiveExact(&sReplies[0], static_cast<int>(sReplies.size())) && sReplies == VERSION_REPLIES)
            << "no answer to the version query";
    }
    client.pfnBehave(&socket, pRandom);
}

// The device's two servers have served a client of their own since the last hostile client left:
// the next program finds them free, within the windows of the exports, which it cannot lengthen.
void WaitForTheDeviceFree()
{
    CTelemetrySocket telemetry;
    telemetry.SetCallTimeout(MS_PATIENCE);
    telemetry.BeginCall();
    ASSERT_TRUE(telemetry.Connect(TestAddress())) << "the telemetry server never served again";
    telemetry.Close();
    CRcodeSocket rcode;
    rcode.SetCallTimeout(MS_PATIENCE);
    rcode.BeginCall();
    ASSERT_TRUE(rcode.Connect(TestAddress())) << "the interpreter never served again";
}

// A program's use of the device through the library: both channels, a value, a picture.
void ExpectAProgramServed()
{
    ASSERT_NO_FATAL_FAILURE(WaitForTheDeviceFree());
    ASSERT_EQ(VB_TRUE, KEVU_Connect(TestAddress(), 1));
    char achValue[CCH_VALUE];
    ASSERT_EQ(VB_TRUE, KEVU_GetValue("NL_Version", achValue));
    EXPECT_EQ("260 ", std::string(achValue, 4));
    CMemoryDc dc(CX_LARGE_IMAGE, CY_LARGE_IMAGE);
    ASSERT_TRUE(dc.IsReady());
    EXPECT_EQ(VB_TRUE, KEVU_GetLargeImage(dc.Handle()));
    KEVU_Disconnect();
}

TEST(SimulatorStress, TwoHundredHostileClientsAndAProgramAfterEachBatch)
{
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    Random random(SEED);
    const int cKinds = static_cast<int>(sizeof theHostileClients / sizeof theHostileClients[0]);
    for (int i = 0; i < C_HOSTILE_CLIENTS; ++i) {
        const HostileClient& client = theHostileClients[Between(&random, 0, cKinds - 1)];
        SCOPED_TRACE(testing::Message() << "hostile client " << i << ": " << client.szName);
        // A device that no longer serves would make every later client wait out its windows.
        ASSERT_NO_FATAL_FAILURE(RunHostileClient(client, &random));
        if ((i + 1) % C_CLIENTS_PER_BATCH == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectAProgramServed());
        }
    }
}

} // namespace

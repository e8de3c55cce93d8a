// Clients that arrive while the simulated device serves another wait in the system's queue, as
// long a queue as the system allows, and not in one of five.
#include "kevuh25.h"
#include "simulator/device.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const int CCLIENTS_WAITING = 100;
// Far longer than a connect into a queue with room takes; a full queue holds its callers for minutes.
const int MS_CONNECTS_GIVEN = 20000;
const int MS_POLL = 10;

SOCKET ConnectTo(unsigned short nPort)
{
    const SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    std::memcpy(&addr.sin_addr, TestAddress(), 4);
    if (hSocket != INVALID_SOCKET &&
        connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
        closesocket(hSocket);
        return INVALID_SOCKET;
    }
    return hSocket;
}

TEST(SimulatorBacklog, ClientsArrivingWhileOneIsServedAllGetThrough)
{
    ASSERT_TRUE(StartServerSockets());
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    CTelemetrySocket served;
    ASSERT_TRUE(served.Connect(TestAddress())) << "the client that holds the server";

    std::vector<SOCKET> vhWaiting(CCLIENTS_WAITING, INVALID_SOCKET);
    std::atomic<int> cConnected(0);
    std::vector<std::thread> vThreads;
    for (SOCKET& hSocket : vhWaiting)
        vThreads.emplace_back([&hSocket, &cConnected] {
            hSocket = ConnectTo(TELEMETRY_PORT);
            if (hSocket != INVALID_SOCKET)
                ++cConnected;
        });
    for (int ms = 0; cConnected < CCLIENTS_WAITING && ms < MS_CONNECTS_GIVEN; ms += MS_POLL)
        Sleep(MS_POLL);
    EXPECT_EQ(CCLIENTS_WAITING, cConnected.load());
    // Closing the server refuses whoever still waits for room, which ends their connects.
    device.Stop();
    for (std::thread& thread : vThreads)
        thread.join();
    for (SOCKET hSocket : vhWaiting)
        if (hSocket != INVALID_SOCKET)
            closesocket(hSocket);
}

} // namespace

// The simulated KEVU device: its telemetry server (port 21001) and its Rcode interpreter
// (port 21002) at one IPv4 address, each serving one client at a time on a thread of its own.
#pragma once

#include "platform/platform.h"
#include "simulator/device_server.h"

#include <memory>

class CDeviceState;
class CReplay;

class CSimulatedDevice {
public:
    CSimulatedDevice();
    ~CSimulatedDevice();
    CSimulatedDevice(const CSimulatedDevice&) = delete;
    CSimulatedDevice& operator=(const CSimulatedDevice&) = delete;

    // Starts both servers at the 4-byte address; the camera shows szImageFile (PNG or JPEG), or
    // the built-in moving scene when it is null. False when either port cannot be listened on or
    // the image cannot be read. With a replay, which must outlive the device's servers, the
    // servers answer from its recording first.
    bool Start(const BYTE* pbAddress, const char* szImageFile, CReplay* pReplay = nullptr);
    // Closes both servers and any client connection, and waits for their threads.
    void Stop();

private:
    std::unique_ptr<CDeviceState> m_pState;
    CDeviceServer m_telemetryServer;
    CDeviceServer m_rcodeServer;
};

// The simulated KEVU device: its telemetry server (port 21001) and its Rcode interpreter
// (port 21002) at one IPv4 address, each serving one client at a time on a thread of its own.
#pragma once

#include "platform/platform.h"
#include "simulator/device_server.h"
#include "simulator/picture.h"

#include <memory>

class CDeviceState;
class CReplay;

// Why the simulated device did not start: its picture file was not taken, or one of its ports
// could not be listened on (the port, and the Windows Sockets error).
struct DEVICE_START_STATUS {
    PICTURE_FILE_STATUS picture;
    unsigned short nPort = 0;
    int nSocketError = 0;
};

class CSimulatedDevice {
public:
    CSimulatedDevice();
    ~CSimulatedDevice();
    CSimulatedDevice(const CSimulatedDevice&) = delete;
    CSimulatedDevice& operator=(const CSimulatedDevice&) = delete;

    // Starts both servers at the 4-byte address; the camera shows szImageFile (PNG or JPEG), or
    // the built-in moving scene when it is null. False when the image is not taken or either port
    // cannot be listened on; why, in *pStatus when it is given. With a replay, which must outlive
    // the device's servers, the servers answer from its recording first.
    bool Start(const BYTE* pbAddress, const char* szImageFile, CReplay* pReplay = nullptr,
               DEVICE_START_STATUS* pStatus = nullptr);
    // Closes both servers and any client connection, and waits for their threads.
    void Stop();
    // For the next Start: a client that makes no request the device knows, or takes none of its
    // replies, for msIdle milliseconds is dropped and pfnLog told (0, the default: never).
    void SetIdleLimit(int msIdle, PFNDEVICELOG pfnLog);

private:
    std::unique_ptr<CDeviceState> m_pState;
    CDeviceServer m_telemetryServer;
    CDeviceServer m_rcodeServer;
};

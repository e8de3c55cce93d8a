/*
 * Runs two servers over one shared state object, which Start builds afresh on each call and hands
 * to both, and which lives until Stop.
 */
#include "simulator/device.h"

#include "simulator/device_state.h"
#include "simulator/rcode_server.h"
#include "simulator/telemetry_server.h"

CSimulatedDevice::CSimulatedDevice()
{
}

CSimulatedDevice::~CSimulatedDevice()
{
    Stop();
}

// Starts one server; false, with the port and the error in *pStatus, when it cannot listen.
static bool StartServer(CDeviceServer* pServer, const BYTE* pbAddress, unsigned short nPort, PFNSERVECLIENT pfnServe,
                        CDeviceState* pState, DEVICE_START_STATUS* pStatus)
{
    if (pServer->Start(pbAddress, nPort, pfnServe, pState))
        return true;
    pStatus->nPort = nPort;
    pStatus->nSocketError = WSAGetLastError();
    return false;
}

bool CSimulatedDevice::Start(const BYTE* pbAddress, const char* szImageFile, CReplay* pReplay,
                             DEVICE_START_STATUS* pStatus)
{
    Stop();
    DEVICE_START_STATUS status;
    m_pState.reset(new CDeviceState);
    // Set before either server thread exists, because SetReplay takes no lock.
    m_pState->SetReplay(pReplay);
    // The chain ends at the first failure, so status describes a single cause.
    if ((szImageFile != nullptr && !m_pState->LoadImageFile(szImageFile, &status.picture)) ||
        !StartServer(&m_telemetryServer, pbAddress, TELEMETRY_PORT, ServeTelemetryClient, m_pState.get(), &status) ||
        !StartServer(&m_rcodeServer, pbAddress, RCODE_PORT, ServeRcodeClient, m_pState.get(), &status)) {
        // The telemetry server may already be running when the Rcode port fails.
        Stop();
        if (pStatus != nullptr)
            *pStatus = status;
        return false;
    }
    return true;
}

void CSimulatedDevice::Stop()
{
    // Each Stop joins its thread, which uses the state through a raw pointer, so the state is
    // freed last.
    m_telemetryServer.Stop();
    m_rcodeServer.Stop();
    m_pState.reset();
}

void CSimulatedDevice::SetIdleLimit(int msIdle, PFNDEVICELOG pfnLog)
{
    m_telemetryServer.SetIdleLimit(msIdle, pfnLog);
    m_rcodeServer.SetIdleLimit(msIdle, pfnLog);
}

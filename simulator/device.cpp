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

bool CSimulatedDevice::Start(const BYTE* pbAddress, const char* szImageFile, CReplay* pReplay)
{
    Stop();
    m_pState.reset(new CDeviceState);
    m_pState->SetReplay(pReplay);
    if ((szImageFile != nullptr && !m_pState->LoadImageFile(szImageFile)) ||
        !m_telemetryServer.Start(pbAddress, TELEMETRY_PORT, ServeTelemetryClient, m_pState.get()) ||
        !m_rcodeServer.Start(pbAddress, RCODE_PORT, ServeRcodeClient, m_pState.get())) {
        Stop();
        return false;
    }
    return true;
}

void CSimulatedDevice::Stop()
{
    m_telemetryServer.Stop();
    m_rcodeServer.Stop();
    m_pState.reset();
}

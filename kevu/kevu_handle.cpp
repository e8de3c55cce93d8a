// The handles of the C interface: their calls, and connecting a lost channel again.
#include "kevu/kevu_handle.h"

#include "kevu/kevu_internal.h"

#include <cstring>
#include <new>

DWORD CReconnectSpacing::MsUntilDue() const
{
    static const DWORD amsSpacing[] = {0, 500, 1000, 2000, 4000};
    const int cSteps = static_cast<int>(sizeof amsSpacing / sizeof amsSpacing[0]);
    // The index stops at the last entry: 3 failures give 2000 ms, and 4 or 40 give 4000 ms.
    const DWORD msSpacing = amsSpacing[m_cFailures < cSteps ? m_cFailures : cSteps - 1];
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
    // 0x200, or 512 ms, so after one failure the next try is due.
    const DWORD msGone = GetTickCount() - m_dwLastTry;
    return msGone >= msSpacing ? 0 : msSpacing - msGone;
}

void CReconnectSpacing::Failed(DWORD dwStart)
{
    // The spacing runs from the start of the try, not its end: after a first try that took 800 ms,
    // the 500 ms have already passed.
    m_dwLastTry = dwStart;
    ++m_cFailures;
}

kevu_device::kevu_device() : bRcodeOpened(false), bReconnect(false), cReconnects(0)
{
    memset(abAddress, 0, sizeof abAddress);
    for (int i = 0; i < C_ARRAYS; ++i) {
        apszArrayNames[i] = NULL;
        acArrayValues[i] = 0;
    }
    telemetry.SetCallControl(&control);
    rcode.SetCallControl(&control);
}

kevu_device::~kevu_device()
{
    for (int i = 0; i < C_ARRAYS; ++i)
        delete[] apszArrayNames[i];
}

CHandleCall::CHandleCall(kevu_device* pDevice) : m_pDevice(pDevice)
{
    // A null handle makes an empty call; the destructor makes the same test.
    if (pDevice == NULL)
        return;
    // Both channels begin, because one call may use both: TelemetryReady can also reconnect Rcode.
    pDevice->telemetry.BeginCall();
    pDevice->rcode.BeginCall();
    pDevice->control.Begin();
}

CHandleCall::~CHandleCall()
{
    if (m_pDevice != NULL)
        m_pDevice->control.End();
}

static bool HasArrays(const kevu_device* pDevice)
{
    for (int i = 0; i < C_ARRAYS; ++i) {
        if (pDevice->apszArrayNames[i] != NULL)
            return true;
    }
    return false;
}

int ConnectRcode(kevu_device* pDevice, int* rcode_version)
{
    rcword wVersion = 0;
    const bool bConnected = pDevice->rcode.Connect(pDevice->abAddress, &wVersion, RCODE_CONNECT_PROMPT);
    // Handed out before the result is looked at, so the caller sees the version the handshake left
    // even when the connect failed, or 0 if it left none.
    if (rcode_version != NULL)
        *rcode_version = wVersion;
    if (!bConnected)
        return ResultOfFailure(pDevice->rcode.Failure());
    // Set before the arrays are declared: if a declaration fails, later calls still treat the
    // channel as opened and not as absent.
    pDevice->bRcodeOpened = true;
    for (int i = 0; i < C_ARRAYS; ++i) {
        const char* szNames = pDevice->apszArrayNames[i];
        if (szNames != NULL &&
            !pDevice->rcode.DefineTelemetryArray(ARRAY_TELEM_FIRST + i, szNames,
                                                 2u * static_cast<unsigned int>(pDevice->acArrayValues[i])))
            return ResultOfFailure(pDevice->rcode.Failure());
    }
    return KEVU_OK;
}

// Waits within the call for the channel's next try, then connects it: KEVU_OK once it is back.
static int Reconnect(kevu_device* pDevice, bool bRcode)
{
    // The cast gives both arms of the conditional one type, the base class that the window takes.
    CClientSocket& socket = bRcode ? static_cast<CClientSocket&>(pDevice->rcode) : pDevice->telemetry;
    CReconnectSpacing& spacing = bRcode ? pDevice->rcodeSpacing : pDevice->telemetrySpacing;
    CReceiveWindow window(socket);
    // No try was made, so the spacing is left as it is. KEVU_ERROR_CLOSED here means that the
    // pause ended before the next try was due.
    if (!window.Pause(spacing.MsUntilDue()))
        return pDevice->control.IsCancelled() ? KEVU_ERROR_CANCELLED : KEVU_ERROR_CLOSED;
    const DWORD dwStart = GetTickCount();
    const int nResult = bRcode ? ConnectRcode(pDevice, NULL)
                        : pDevice->telemetry.Connect(pDevice->abAddress) ? KEVU_OK
                                                                          : ResultOfFailure(pDevice->telemetry.Failure());
    if (nResult != KEVU_OK) {
        spacing.Failed(dwStart);
        return nResult;
    }
    // Clears the failures, so that the next loss is answered with a try at once.
    spacing.Succeeded();
    ++pDevice->cReconnects;
    return KEVU_OK;
}

// On a handle that heals: the device closed or reset the connection, the channel gave it up, or
// what it is owed is overdue.
template <class TChannel>
static bool IsLost(TChannel* pChannel)
{
    return pChannel->IsPeerGone() || pChannel->IsOverdue(pChannel->IsOwed());
}

int TelemetryReady(kevu_device* pDevice)
{
    if (!pDevice->bReconnect)
        return pDevice->telemetry.IsOpen() ? KEVU_OK : KEVU_ERROR_CLOSED;
    if (!IsLost(&pDevice->telemetry))
        return KEVU_OK;
    pDevice->telemetry.Abandon();
    const int nResult = Reconnect(pDevice, false);
    // A device that restarted has dropped both connections and forgotten its arrays, which only
    // the Rcode channel declares: it is connected again too before an array is read.
    if (nResult == KEVU_OK && pDevice->bRcodeOpened && HasArrays(pDevice) && IsLost(&pDevice->rcode)) {
        pDevice->rcode.Abandon();
        // The result is dropped on purpose: telemetry is back and its call can go on. A failed try
        // is noted in rcodeSpacing, and RcodeReady tries again later.
        Reconnect(pDevice, true);
    }
    return nResult;
}

int RcodeReady(kevu_device* pDevice)
{
    // Comes before any healing: a handle that never had an Rcode channel does not gain one by
    // reconnecting.
    if (!pDevice->bRcodeOpened)
        return KEVU_ERROR_NO_RCODE;
    if (!pDevice->bReconnect)
        return pDevice->rcode.IsOpen() ? KEVU_OK : KEVU_ERROR_CLOSED;
    if (!IsLost(&pDevice->rcode))
        return KEVU_OK;
    pDevice->rcode.Abandon();
    return Reconnect(pDevice, true);
}

bool RememberArray(kevu_device* pDevice, int iArray, const char* szNames, int count)
{
    const size_t cch = strlen(szNames) + 1;
    char* pszCopy = new (std::nothrow) char[cch];
    // The copy is made before the old names are freed, so a lack of memory leaves the earlier
    // declaration whole.
    if (pszCopy == NULL)
        return false;
    memcpy(pszCopy, szNames, cch);
    const int i = iArray - ARRAY_TELEM_FIRST;
    delete[] pDevice->apszArrayNames[i];
    pDevice->apszArrayNames[i] = pszCopy;
    pDevice->acArrayValues[i] = count;
    return true;
}

// The time a wait may take: a window of 1 to 2 seconds, or the deadline of a call.
#include "kevuh25.h"
#include "kevuh25/link.h"

CReceiveWindow::CReceiveWindow(const CClientSocket& socket)
    : m_pControl(socket.m_pControl), m_msCallTimeout(socket.m_msCallTimeout), m_dwCallStart(socket.m_dwCallStart), m_bStarted(false), m_dwStart(0),
      m_cQuickRetries(0), m_bChosenLength(false), m_msChosenLength(0)
{
}

// A reply on its way from a device nearby comes within a try or two; the system's wait costs more
// than those (through Wine's server, several of them), so a window's first tries do not wait.
static const int C_QUICK_RETRIES = 2;

// The count comes from the tick clock, which costs nothing to read and never jumps with the
// calendar clock.
int CReceiveWindow::MsLeft()
{
    const DWORD dwNow = GetTickCount();
    if (m_msCallTimeout != 0 && !m_bChosenLength) {
        const DWORD msGone = dwNow - m_dwCallStart;
        return msGone >= m_msCallTimeout ? 0 : static_cast<int>(m_msCallTimeout - msGone);
    }
    if (!m_bStarted) {
        m_bStarted = true;
        m_dwStart = dwNow;
    }
    const DWORD msWindow = m_bChosenLength ? m_msChosenLength : 2000 - m_dwStart % 1000;
    const DWORD msGone = dwNow - m_dwStart;
    return msGone >= msWindow ? 0 : static_cast<int>(msWindow - msGone);
}

bool CReceiveWindow::Wait(SOCKET hSocket, bool bWritable)
{
    if (m_cQuickRetries < C_QUICK_RETRIES && MsLeft() > 0) {
        ++m_cQuickRetries;
        return true;
    }
    return WaitFor(bWritable ? WAIT_WRITABLE : WAIT_READABLE, hSocket, NULL);
}

bool CReceiveWindow::WaitConnected(SOCKET hSocket, int* pnError)
{
    return WaitFor(WAIT_CONNECTED, hSocket, pnError);
}

bool CReceiveWindow::Pause(DWORD msPause)
{
    const int msLeft = MsLeft();
    const DWORD msWithin = msLeft <= 0 ? 0 : msPause < static_cast<DWORD>(msLeft) ? msPause : static_cast<DWORD>(msLeft);
    return PauseUnlessCancelled(m_pControl, msWithin) && msWithin == msPause;
}

bool CReceiveWindow::WaitFor(WAIT_FOR eWait, SOCKET hSocket, int* pnError)
{
    for (;;) {
        const int msLeft = MsLeft();
        if (msLeft <= 0 || (m_pControl != NULL && m_pControl->IsCancelled()))
            return false;
        const int msWait = m_pControl != NULL && msLeft > MS_CANCEL_SLICE ? MS_CANCEL_SLICE : msLeft;
        const bool bReady = eWait == WAIT_READABLE   ? WaitReadable(hSocket, msWait)
                            : eWait == WAIT_WRITABLE ? WaitWritable(hSocket, msWait)
                                                     : ::WaitConnected(hSocket, msWait, pnError);
        if (bReady)
            return true;
    }
}

bool CReceiveWindow::IsOver()
{
    return MsLeft() <= 0;
}

CHANNEL_FAILURE CReceiveWindow::Failure() const
{
    return m_pControl != NULL && m_pControl->IsCancelled() ? FAILURE_CANCELLED : FAILURE_TIMEOUT;
}

bool PauseUnlessCancelled(const CCallControl* pControl, DWORD msPause)
{
    if (pControl == NULL) {
        Sleep(msPause);
        return true;
    }
    for (DWORD msLeft = msPause; msLeft > 0 && !pControl->IsCancelled();) {
        const DWORD msSlice = msLeft < static_cast<DWORD>(MS_CANCEL_SLICE) ? msLeft : MS_CANCEL_SLICE;
        Sleep(msSlice);
        msLeft -= msSlice;
    }
    return !pControl->IsCancelled();
}

void CReceiveWindow::Start()
{
    m_bStarted = true;
    m_dwStart = GetTickCount();
}

void CReceiveWindow::Restart()
{
    m_bStarted = false;
}

void CReceiveWindow::SetLength(DWORD msLength)
{
    m_bChosenLength = true;
    m_msChosenLength = msLength;
}

// The time a wait may take: a window of 1 to 2 seconds, or the deadline of a call.
#include "kevuh25.h"
#include "kevuh25/link.h"

CReceiveWindow::CReceiveWindow(const CClientSocket& socket)
    : m_msCallTimeout(socket.m_msCallTimeout), m_dwCallStart(socket.m_dwCallStart), m_bStarted(false), m_dwStart(0)
{
}

// The count comes from the tick clock, which costs nothing to read and never jumps with the
// calendar clock.
int CReceiveWindow::MsLeft()
{
    const DWORD dwNow = GetTickCount();
    if (m_msCallTimeout != 0) {
        const DWORD msGone = dwNow - m_dwCallStart;
        return msGone >= m_msCallTimeout ? 0 : static_cast<int>(m_msCallTimeout - msGone);
    }
    if (!m_bStarted) {
        m_bStarted = true;
        m_dwStart = dwNow;
    }
    const DWORD msWindow = 2000 - m_dwStart % 1000;
    const DWORD msGone = dwNow - m_dwStart;
    return msGone >= msWindow ? 0 : static_cast<int>(msWindow - msGone);
}

bool CReceiveWindow::Wait(SOCKET hSocket, bool bWritable)
{
    for (;;) {
        const int msLeft = MsLeft();
        if (msLeft <= 0)
            return false;
        if (bWritable ? WaitWritable(hSocket, msLeft) : WaitReadable(hSocket, msLeft))
            return true;
    }
}

bool CReceiveWindow::IsOver()
{
    return MsLeft() <= 0;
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

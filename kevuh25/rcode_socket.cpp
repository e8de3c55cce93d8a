// The Rcode channel: the version check, the value queries and the strings they are still owed.
#include "kevuh25.h"
#include "kevuh25/link.h"
#include "kevuh25/reply_reader.h"

#include <cstring>


CAnswerTimes::CAnswerTimes() : m_iNext(0)
{
    for (int i = 0; i < C_KEPT; ++i)
        m_ams[i] = 0;
}

void CAnswerTimes::Add(DWORD ms)
{
    m_ams[m_iNext] = ms;
    m_iNext = (m_iNext + 1) % C_KEPT;
}

DWORD CAnswerTimes::MsLargest() const
{
    DWORD msLargest = 0;
    for (int i = 0; i < C_KEPT; ++i)
        msLargest = m_ams[i] > msLargest ? m_ams[i] : msLargest;
    return msLargest;
}

CRcodeSocket::CRcodeSocket()
{
    OweNothing();
}

bool CRcodeSocket::Connect(const BYTE* pbAddress, rcword* pwVersion)
{
    OweNothing();
    if (!CClientSocket::Connect(pbAddress, RCODE_PORT))
        return false;
    // The interpreter may greet a new connection; what it sends meanwhile is thrown away.
    if (!Pause(RCODE_CONNECT_PAUSE_MS)) {
        Close();
        return false;
    }
    Purge();
    m_eFailure = FAILURE_NONE;
    const rcword wVersion = GetVariable("NL_Version");
    if (m_eFailure == FAILURE_NONE && pwVersion != NULL)
        *pwVersion = wVersion;
    if (wVersion <= RCODE_VERSION_MIN_REFUSED) {
        if (m_eFailure == FAILURE_NONE)
            m_eFailure = FAILURE_VERSION;
        Close();
        return false;
    }
    return true;
}

bool CRcodeSocket::ConnectDotted(const char* szAddress)
{
    BYTE abAddress[4];
    if (!ParseDottedAddress(abAddress, szAddress))
        return Fail(FAILURE_ADDRESS);
    return Connect(abAddress);
}

void CRcodeSocket::Close()
{
    OweNothing();
    CClientSocket::Close();
}

void CRcodeSocket::Abandon()
{
    OweNothing();
    CClientSocket::Abandon();
}

bool CRcodeSocket::IsOwed() const
{
    return m_szOwedEcho[0] != '\0' || m_cOwedStrings > 0;
}

void CRcodeSocket::OweNothing()
{
    m_szOwedEcho[0] = '\0';
    m_ichOwedEcho = 0;
    m_cOwedStrings = 0;
}

int CRcodeSocket::TakeOwedBytes(const char* pch, int cb, int cLeave)
{
    const int cchEcho = static_cast<int>(strlen(m_szOwedEcho));
    int i = 0;
    for (; i < cb && (cchEcho > 0 || m_cOwedStrings > cLeave); ++i) {
        const char ch = pch[i];
        if (cchEcho == 0) {
            if (ch == '\0')
                --m_cOwedStrings;
        } else if (ch == '\0') {
            // The echo is the query followed by at most a line end.
            const bool bEcho = m_ichOwedEcho >= cchEcho;
            m_ichOwedEcho = 0;
            if (bEcho) {
                m_szOwedEcho[0] = '\0';
                ++i;
                break;
            }
        } else if (m_ichOwedEcho >= 0) {
            const bool bMatches = m_ichOwedEcho < cchEcho ? ch == m_szOwedEcho[m_ichOwedEcho]
                                                          : m_ichOwedEcho < cchEcho + CCH_ECHO_LINE_END;
            m_ichOwedEcho = bMatches ? m_ichOwedEcho + 1 : -1;
        }
    }
    if (i > 0)
        m_dwOwedSince = GetTickCount();
    return i;
}

bool CRcodeSocket::TakeOwed(CReplyReader* pReader, CReceiveWindow* pWindow, int cLeave)
{
    while (m_szOwedEcho[0] != '\0' || m_cOwedStrings > cLeave) {
        // Text that keeps coming without what is owed holds the call no longer than its window.
        const bool bGot = pReader->Available() > 0 || pReader->Peek(pWindow);
        if (bGot && (pWindow == NULL || !pWindow->IsOver())) {
            pReader->Take(TakeOwedBytes(pReader->Data(), pReader->Available(), cLeave));
            continue;
        }
        // A purge takes only what has arrived, and reports nothing.
        if (pWindow == NULL)
            return true;
        if (bGot)
            Fail(FAILURE_TIMEOUT);
        if (IsDebtPastHope())
            Abandon();
        return false;
    }
    return true;
}

bool CRcodeSocket::SettleOwed(CReceiveWindow* pWindow)
{
    CReplyReader reader(this);
    return TakeOwed(&reader, pWindow, 0);
}

void CRcodeSocket::Purge()
{
    SettleOwed(NULL);
    CClientSocket::Purge();
}

bool CRcodeSocket::ReceiveExact(void* pb, int cbReply)
{
    CReceiveWindow window(*this);
    return (cbReply <= 0 || SettleOwed(&window)) && ReceiveExactWithin(pb, cbReply, &window);
}

bool CRcodeSocket::ReceiveString(char* sz, int cch)
{
    CReceiveWindow window(*this);
    if (cch > 1 && !SettleOwed(&window))
        return false;
    return CClientSocket::ReceiveString(sz, cch);
}

bool CRcodeSocket::ReceiveStringWithin(char* sz, int cch, DWORD msWait)
{
    if (cch <= 1)
        return CClientSocket::ReceiveString(sz, cch);
    CReceiveWindow window(*this);
    if (!SettleOwed(&window))
        return false;
    // The first byte is only looked at: a string that has not begun within the wait stays waiting.
    CReceiveWindow windowOfWait(*this);
    windowOfWait.SetLength(msWait);
    for (;;) {
        char ch;
        const int n = recv(m_hSocket, &ch, 1, MSG_PEEK);
        if (n > 0)
            break;
        if (!MayTryAgain(n, &windowOfWait))
            return false;
    }
    // A call's deadline counts again from here for the rest of the string.
    BeginCall();
    return CClientSocket::ReceiveString(sz, cch);
}

DWORD CRcodeSocket::MsQuietGap() const
{
    const DWORD msGap = QUIET_GAP_ANSWER_TIMES * m_answerTimes.MsLargest();
    return msGap > MS_QUIET_GAP_MIN ? msGap : MS_QUIET_GAP_MIN;
}

bool CRcodeSocket::SendQuery(const char* szQuery, int cStrings, bool bSkipToEcho)
{
    CReceiveWindow window(*this);
    if (!SettleOwed(&window) || !NotCancelled())
        return false;
    Purge();
    if (!SendString(szQuery))
        return false;
    if (bSkipToEcho)
        strcpy(m_szOwedEcho, szQuery);
    m_ichOwedEcho = 0;
    m_cOwedStrings = cStrings;
    m_dwOwedSince = GetTickCount();
    return true;
}

bool CRcodeSocket::ReadOwedString(CReplyReader* pReader, char* sz, int cch, CReceiveWindow* pWindow, bool bTakeRest)
{
    bool bCut;
    if (!pReader->ReadString(sz, cch, pWindow, &bCut))
        return false;
    if (!bCut) {
        --m_cOwedStrings;
        return true;
    }
    // The rest of a longer string stays waiting as a raw read would leave it, unless the next
    // string is owed too.
    if (!bTakeRest) {
        --m_cOwedStrings;
        return true;
    }
    CReceiveWindow windowRest(*this);
    return TakeOwed(pReader, pWindow != NULL ? pWindow : &windowRest, m_cOwedStrings - 1);
}

rcword CRcodeSocket::GetVariable(const char* szName)
{
    char szQuery[CCH_QUERY];
    if (!FormatValueQuery(szQuery, sizeof szQuery, szName)) {
        Fail(FAILURE_ARGUMENT);
        return -1;
    }
    // The first string is taken for the echo and the second for the value.
    if (!SendQuery(szQuery, 2, false))
        return -1;
    const DWORD dwSent = GetTickCount();
    CReplyReader reader(this);
    char szEcho[CCH_REPLY];
    if (!ReadOwedString(&reader, szEcho, sizeof szEcho, NULL, true))
        return -1;
    const DWORD dwEcho = GetTickCount();
    m_answerTimes.Add(dwEcho - dwSent);
    // The value string after another echo is taken by the next exchange.
    if (strncmp(szEcho, szQuery, strlen(szQuery)) != 0) {
        Fail(FAILURE_REPLY);
        return -1;
    }
    char szValue[CCH_REPLY];
    if (!ReadOwedString(&reader, szValue, sizeof szValue, NULL, false))
        return -1;
    m_answerTimes.Add(GetTickCount() - dwEcho);
    return ValueOfText(szValue);
}

bool CRcodeSocket::QueryValue(const char* szName, char* szValue, int cchValue, bool bValueInWindow)
{
    char szQuery[CCH_VALUE_QUERY];
    if (!FormatValueQuery(szQuery, sizeof szQuery, szName))
        return Fail(FAILURE_ARGUMENT);
    if (!SendQuery(szQuery, 1, true))
        return false;
    const DWORD dwSent = GetTickCount();
    // A reply that came after its own query had given up, or a string the interpreter sent of its
    // own, is no answer to this query: strings are skipped up to the query's echo, all within one
    // window, however fast they come.
    CReplyReader reader(this);
    CReceiveWindow windowEcho(*this);
    windowEcho.Start();
    if (!TakeOwed(&reader, &windowEcho, 1))
        return false;
    const DWORD dwEcho = GetTickCount();
    m_answerTimes.Add(dwEcho - dwSent);
    if (!ReadOwedString(&reader, szValue, cchValue, bValueInWindow ? &windowEcho : NULL, false))
        return false;
    m_answerTimes.Add(GetTickCount() - dwEcho);
    return true;
}

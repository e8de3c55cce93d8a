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

static const char theVersionName[] = "NL_Version";

bool CRcodeSocket::Connect(const BYTE* pbAddress, rcword* pwVersion, RCODE_CONNECT eConnect)
{
    OweNothing();
    const DWORD dwConnect = GetTickCount();
    if (!CClientSocket::Connect(pbAddress, RCODE_PORT))
        return false;
    m_eFailure = FAILURE_NONE;
    const rcword wVersion =
        eConnect == RCODE_CONNECT_PROMPT ? AskVersionPromptly(GetTickCount() - dwConnect) : AskVersionAfterPause();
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

rcword CRcodeSocket::AskVersionAfterPause()
{
    // The interpreter may greet a new connection; what it sends meanwhile is thrown away.
    if (!Pause(RCODE_CONNECT_PAUSE_MS))
        return -1;
    return AskVersionPurged();
}

rcword CRcodeSocket::AskVersionPurged()
{
    Purge();
    m_eFailure = FAILURE_NONE;
    return GetVariable(theVersionName);
}

rcword CRcodeSocket::AskVersionPromptly(DWORD msConnect)
{
    // The echo comes a round trip and the interpreter's own time after the query. The TCP connect
    // took one round trip of the link: a few of them, and never less than the pause that the
    // paused connect would have made, tell an interpreter that answers from one that did not
    // hear the query (one whose first moments drop what it is sent) or whose echo is not one (a
    // greeting without its NUL glued in front of it). Never more than the overdue time, past which
    // no answer of the links served comes.
    const DWORD msRounds = RCODE_ECHO_ROUND_TRIPS * msConnect;
    const DWORD msEcho = msRounds < RCODE_CONNECT_PAUSE_MS ? RCODE_CONNECT_PAUSE_MS
                         : msRounds > MS_OVERDUE_MIN      ? MS_OVERDUE_MIN
                                                          : msRounds;
    CReceiveWindow windowPrompt(*this);
    windowPrompt.SetLength(msEcho);
    const rcword wPrompt = AskVersionSkipping(&windowPrompt);
    // An echo that came without its value, a closed connection or a cancel fails as it would
    // after the pause.
    if (m_eFailure != FAILURE_TIMEOUT || m_szOwedEcho[0] == '\0')
        return wPrompt;
    // No echo: the pause has passed meanwhile, and the paused connect's purge and query follow.
    OweNothing();
    const rcword wAgain = AskVersionPurged();
    if (m_eFailure != FAILURE_NONE)
        return wAgain;
    // An interpreter that answered the first query late answers the second right after it: a
    // round trip later at most, or its own answer's time.
    const DWORD msLink = QUIET_GAP_ANSWER_TIMES * msConnect;
    const DWORD msGap = MsQuietGap();
    return TakeLateVersionAnswer(msLink > msGap ? msLink : msGap) ? wAgain : -1;
}

rcword CRcodeSocket::AskVersionSkipping(CReceiveWindow* pWindowEcho)
{
    char szValue[CCH_REPLY];
    return QueryValueWithin(theVersionName, szValue, sizeof szValue, pWindowEcho, false) ? ValueOfText(szValue) : -1;
}

bool CRcodeSocket::TakeLateVersionAnswer(DWORD msWait)
{
    CReplyReader reader(this);
    CReceiveWindow windowOfWait(*this);
    windowOfWait.SetLength(msWait);
    if (!reader.Peek(&windowOfWait)) {
        if (m_eFailure != FAILURE_TIMEOUT)
            return false;
        m_eFailure = FAILURE_NONE;
        return true;
    }
    FormatValueQuery(m_szOwedEcho, sizeof m_szOwedEcho, theVersionName);
    m_ichOwedEcho = 0;
    m_cOwedStrings = 1;
    m_dwOwedSince = GetTickCount();
    CReceiveWindow window(*this);
    if (TakeOwed(&reader, &window, 0))
        return true;
    // Strings that are no echo, within a whole window, are the interpreter's own: the first
    // query is not answered.
    if (m_eFailure != FAILURE_TIMEOUT)
        return false;
    OweNothing();
    m_eFailure = FAILURE_NONE;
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
    CReceiveWindow windowEcho(*this);
    return QueryValueWithin(szName, szValue, cchValue, &windowEcho, bValueInWindow);
}

bool CRcodeSocket::QueryValueWithin(const char* szName, char* szValue, int cchValue, CReceiveWindow* pWindowEcho,
                                    bool bValueInWindow)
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
    pWindowEcho->Start();
    if (!TakeOwed(&reader, pWindowEcho, 1))
        return false;
    const DWORD dwEcho = GetTickCount();
    m_answerTimes.Add(dwEcho - dwSent);
    if (!ReadOwedString(&reader, szValue, cchValue, bValueInWindow ? pWindowEcho : NULL, false))
        return false;
    m_answerTimes.Add(GetTickCount() - dwEcho);
    return true;
}

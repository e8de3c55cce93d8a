#include "kevuh25.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char theModuleName[] = "kevuh25";

// ---- Assertions ----

static void ReportToDebugger(const char* szExpression, const char* szModule)
{
    char szReport[512];
    std::snprintf(szReport, sizeof szReport, "%s: assertion failed: %s\n", szModule, szExpression);
    OutputDebugStringA(szReport);
}

static PFNASSERTIONREPORT thepfnAssertionReport = ReportToDebugger;

void ReportAssertion(const char* szExpression, const char* szModule)
{
    thepfnAssertionReport(szExpression, szModule);
}

PFNASSERTIONREPORT SetAssertionReport(PFNASSERTIONREPORT pfnReport)
{
    const PFNASSERTIONREPORT pfnPrevious = thepfnAssertionReport;
    thepfnAssertionReport = pfnReport != NULL ? pfnReport : ReportToDebugger;
    return pfnPrevious;
}

// ---- The client socket ----

// Windows Sockets is started once per load, by the first connect that gets that far. Handles of
// the C interface connect from several threads at once, so the flag is taken by one of them:
// 0 not started, 1 started, 2 while a thread is starting it.
static std::atomic<int> theWinsockStarted(0);

static void CleanupWinsock()
{
    WSACleanup();
}

static bool StartWinsock()
{
    for (;;) {
        int nState = 0;
        if (theWinsockStarted.compare_exchange_strong(nState, 2)) {
            WSADATA wsaData;
            if (WSAStartup(0x0101, &wsaData) != 0) {
                theWinsockStarted = 0;
                return false;
            }
            atexit(CleanupWinsock);
            theWinsockStarted = 1;
            return true;
        }
        if (nState == 1)
            return true;
        Sleep(0);
    }
}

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

static CHANNEL_FAILURE FailureOfError(int nError)
{
    switch (nError) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
    case WSAENOTCONN:
        return FAILURE_CLOSED;
    case WSAECONNREFUSED:
        return FAILURE_REFUSED;
    case WSAETIMEDOUT:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
        return FAILURE_UNREACHABLE;
    default:
        return FAILURE_NETWORK;
    }
}

CClientSocket::CClientSocket()
    : m_hSocket(INVALID_SOCKET), m_eFailure(FAILURE_NONE), m_msCallTimeout(0), m_dwCallStart(0)
{
}

CClientSocket::~CClientSocket()
{
    Close();
}

CHANNEL_FAILURE CClientSocket::Failure() const
{
    return m_eFailure;
}

bool CClientSocket::Fail(CHANNEL_FAILURE eFailure)
{
    m_eFailure = eFailure;
    return false;
}

void CClientSocket::SetCallTimeout(DWORD msTimeout)
{
    m_msCallTimeout = msTimeout;
}

void CClientSocket::BeginCall()
{
    m_dwCallStart = GetTickCount();
}

// Long enough for a link that comes back after an outage of several windows; a device that has
// dropped a request is then believed to have done so.
static const DWORD MS_WRITE_OFF_MIN = 30000;

DWORD CClientSocket::MsWriteOff() const
{
    return 2 * m_msCallTimeout > MS_WRITE_OFF_MIN ? 2 * m_msCallTimeout : MS_WRITE_OFF_MIN;
}

bool CClientSocket::Connect(const BYTE* pbAddress, unsigned short nPort)
{
    // A connect on an open socket replaces its connection; closing it first keeps the promise
    // that a failed connect leaves the socket closed.
    KEVU_ASSERT(m_hSocket == INVALID_SOCKET);
    Close();
    if (!StartWinsock())
        return Fail(FAILURE_STARTUP);

    const SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (hSocket == INVALID_SOCKET)
        return Fail(FAILURE_SOCKET);

    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    memcpy(&addr.sin_addr, pbAddress, 4);
    if (connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
        const CHANNEL_FAILURE eFailure = FailureOfError(WSAGetLastError());
        closesocket(hSocket);
        return Fail(eFailure);
    }

    u_long ulNonBlocking = 1;
    ioctlsocket(hSocket, FIONBIO, &ulNonBlocking);
    m_hSocket = hSocket;
    return true;
}

void CClientSocket::Close()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    shutdown(m_hSocket, SD_SEND);
    shutdown(m_hSocket, SD_RECEIVE);
    closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

bool CClientSocket::IsOpen() const
{
    return m_hSocket != INVALID_SOCKET;
}

// Stale input is read in blocks of this size.
static const int CB_PURGE_BLOCK = 4096;

void CClientSocket::Purge()
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    // Only what has arrived by now is thrown away: a device that keeps sending cannot hold the
    // purge, and what arrives meanwhile waits for the next one.
    u_long cbWaiting = 0;
    if (ioctlsocket(m_hSocket, FIONREAD, &cbWaiting) == SOCKET_ERROR)
        return;
    char achDiscard[CB_PURGE_BLOCK];
    while (cbWaiting > 0) {
        const int n = recv(m_hSocket, achDiscard, cbWaiting < sizeof achDiscard ? static_cast<int>(cbWaiting) : CB_PURGE_BLOCK, 0);
        if (n <= 0)
            return;
        cbWaiting -= static_cast<u_long>(n);
    }
}

bool CClientSocket::Send(const void* pb, int cb)
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    // A send the socket takes only in part, or that would block, is finished here within a
    // window as long as a receive's, rather than reported as success with bytes lost.
    const char* pch = static_cast<const char*>(pb);
    CReceiveWindow window(*this);
    int cbSent = 0;
    while (cbSent < cb) {
        const int n = send(m_hSocket, pch + cbSent, cb - cbSent, 0);
        if (n > 0) {
            cbSent += n;
            continue;
        }
        if (n == 0)
            return Fail(FAILURE_NETWORK);
        const int nError = WSAGetLastError();
        if (nError != WSAEWOULDBLOCK)
            return Fail(FailureOfError(nError));
        if (!window.Wait(m_hSocket, true))
            return Fail(FAILURE_TIMEOUT);
    }
    return true;
}

bool CClientSocket::SendByte(BYTE b)
{
    return Send(&b, 1);
}

bool CClientSocket::SendString(const char* sz)
{
    return Send(sz, static_cast<int>(strlen(sz)) + 1);
}

bool CClientSocket::MayTryAgain(int n, CReceiveWindow* pWindow)
{
    if (n == 0)
        return Fail(FAILURE_CLOSED);
    KEVU_ASSERT(n == SOCKET_ERROR);
    const int nError = WSAGetLastError();
    if (nError != WSAEWOULDBLOCK)
        return Fail(FailureOfError(nError));
    if (!pWindow->Wait(m_hSocket, false))
        return Fail(FAILURE_TIMEOUT);
    return true;
}

bool CClientSocket::ReceiveAtLeast(char* pch, int* pcbGot, int cbAtLeast, int cbReply, CReceiveWindow* pWindow)
{
    while (*pcbGot < cbAtLeast) {
        const int n = recv(m_hSocket, pch + *pcbGot, cbReply - *pcbGot, 0);
        if (n > 0) {
            KEVU_ASSERT(n <= cbReply - *pcbGot);
            *pcbGot += n;
        } else if (!MayTryAgain(n, pWindow)) {
            return false;
        }
    }
    return true;
}

bool CClientSocket::ReceiveExactWithin(void* pb, int cbReply, CReceiveWindow* pWindow)
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    int cbGot = 0;
    return ReceiveAtLeast(static_cast<char*>(pb), &cbGot, cbReply, cbReply, pWindow);
}

bool CClientSocket::ReceiveExact(void* pb, int cbReply)
{
    CReceiveWindow window(*this);
    return ReceiveExactWithin(pb, cbReply, &window);
}

// Reads NUL-terminated strings out of what has arrived with few receive calls: a peek shows the
// waiting bytes, strings are taken from what it showed, and the bytes taken are received in one
// call when the reader needs more or is done. Bytes not taken stay waiting in the socket.
class CReplyReader {
public:
    explicit CReplyReader(CClientSocket* pSocket) : m_pSocket(pSocket), m_cbPeeked(0), m_cbTaken(0) {}
    ~CReplyReader() { Consume(); }
    CReplyReader(const CReplyReader&) = delete;
    CReplyReader& operator=(const CReplyReader&) = delete;

    // One string, at most cch - 1 characters and a NUL, into sz; *pbCut (when given) tells whether
    // it was cut at that limit with its rest still waiting. Every wait lies within *pWindow; with
    // no window given, each piece of the string has a window of its own.
    bool ReadString(char* sz, int cch, CReceiveWindow* pWindow, bool* pbCut = NULL)
    {
        CReceiveWindow windowOfPiece(*m_pSocket);
        CReceiveWindow* pWaitWindow = pWindow != NULL ? pWindow : &windowOfPiece;
        int cchStored = 0;
        bool bEnded = false;
        while (cchStored < cch - 1 && !bEnded) {
            if (Available() == 0 && !Peek(pWaitWindow))
                return false;
            const char* pchFrom = Data();
            const int cchAvailable = Available() < cch - 1 - cchStored ? Available() : cch - 1 - cchStored;
            const char* pchNul = static_cast<const char*>(memchr(pchFrom, '\0', static_cast<size_t>(cchAvailable)));
            const int cchPiece = pchNul != NULL ? static_cast<int>(pchNul - pchFrom) : cchAvailable;
            memcpy(sz + cchStored, pchFrom, static_cast<size_t>(cchPiece));
            cchStored += cchPiece;
            // The NUL is consumed, not stored.
            Take(pchNul != NULL ? cchPiece + 1 : cchPiece);
            bEnded = pchNul != NULL;
            windowOfPiece.Restart();
        }
        if (cch > 0)
            sz[cchStored] = '\0';
        if (pbCut != NULL)
            *pbCut = !bEnded;
        return true;
    }

    // Once everything shown has been taken: waits within the window for more and shows it; with
    // no window, only what has arrived. False when nothing more came.
    bool Peek(CReceiveWindow* pWindow)
    {
        if (!Consume())
            return false;
        for (;;) {
            const int n = recv(m_pSocket->m_hSocket, m_ach, sizeof m_ach, MSG_PEEK);
            if (n > 0) {
                m_cbPeeked = n;
                return true;
            }
            if (pWindow == NULL || !m_pSocket->MayTryAgain(n, pWindow))
                return false;
        }
    }
    const char* Data() const { return m_ach + m_cbTaken; }
    int Available() const { return m_cbPeeked - m_cbTaken; }
    void Take(int cb) { m_cbTaken += cb; }

private:
    // Receives the bytes taken so far, which have arrived already.
    bool Consume()
    {
        CReceiveWindow window(*m_pSocket);
        int cbGot = 0;
        const bool bConsumed = m_cbTaken == 0 || m_pSocket->ReceiveAtLeast(m_ach, &cbGot, m_cbTaken, m_cbTaken, &window);
        m_cbPeeked = 0;
        m_cbTaken = 0;
        return bConsumed;
    }

    CClientSocket* m_pSocket;
    // What the last peek showed; the first m_cbTaken bytes of it have been taken.
    char m_ach[512];
    int m_cbPeeked;
    int m_cbTaken;
};

bool CClientSocket::ReceiveString(char* sz, int cch)
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    CReplyReader reader(this);
    return reader.ReadString(sz, cch, NULL);
}

// ---- Addresses and the value query ----

static bool IsBlank(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// Scans one number as "%d" does (leading blanks, an optional sign, digits), saturating instead of
// overflowing; false when there is no digit.
static bool ScanNumber(const char** ppch, long* pl)
{
    const char* pch = *ppch;
    while (IsBlank(*pch))
        ++pch;
    const bool bNegative = *pch == '-';
    if (*pch == '-' || *pch == '+')
        ++pch;
    if (*pch < '0' || *pch > '9')
        return false;
    // Past 255 the exact value no longer matters: it is refused either way.
    long l = 0;
    for (; *pch >= '0' && *pch <= '9'; ++pch)
        if (l <= 255)
            l = l * 10 + (*pch - '0');
    *pl = bNegative ? -l : l;
    *ppch = pch;
    return true;
}

bool ParseDottedAddress(BYTE* pbAddress, const char* szText)
{
    BYTE abAddress[4];
    const char* pch = szText;
    for (int i = 0; i < 4; ++i) {
        long l;
        if (i > 0 && *pch++ != '.')
            return false;
        // A number outside 0 to 255 is refused: cut to 8 bits it would name another host.
        if (!ScanNumber(&pch, &l) || l < 0 || l > 255)
            return false;
        abAddress[i] = static_cast<BYTE>(l);
    }
    memcpy(pbAddress, abAddress, 4);
    return true;
}

bool FormatValueQuery(char* szOut, int cchOut, const char* szName)
{
    static const char szFormat[] = "PRINT:%%d:%s";
    const size_t cchPrefix = sizeof "PRINT:%d:" - 1;
    if (strlen(szName) + cchPrefix >= static_cast<size_t>(cchOut))
        return false;
    wsprintfA(szOut, szFormat, szName);
    return true;
}

// The value text as the C runtime's atoi reads it, saturating as the Windows runtime does, cut to
// the interpreter's 16-bit word.
static rcword ValueOfText(const char* szValue)
{
    const char* pch = szValue;
    while (IsBlank(*pch))
        ++pch;
    const bool bNegative = *pch == '-';
    if (*pch == '-' || *pch == '+')
        ++pch;
    long long ll = 0;
    for (; *pch >= '0' && *pch <= '9'; ++pch) {
        ll = ll * 10 + (*pch - '0');
        if (ll > static_cast<long long>(INT_MAX) + 1)
            ll = static_cast<long long>(INT_MAX) + 1;
    }
    if (bNegative)
        ll = -ll;
    if (ll > INT_MAX)
        ll = INT_MAX;
    return static_cast<rcword>(static_cast<unsigned short>(static_cast<unsigned int>(ll) & 0xFFFF));
}

bool WordOfText(const char* szText, rcword* pwValue)
{
    const char* pch = szText;
    while (IsBlank(*pch))
        ++pch;
    if (*pch == '-' || *pch == '+')
        ++pch;
    if (*pch < '0' || *pch > '9')
        return false;
    *pwValue = ValueOfText(szText);
    return true;
}

// ---- The telemetry channel ----

static const BYTE theGreetingName[8] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', '\0'};
const BYTE GREETING_MAJOR = 2;
const BYTE GREETING_MINOR_MIN = 51;
const DWORD TELEMETRY_RETRY_PAUSE_MS = 10;
const int TELEMETRY_TRIES = 11;

CTelemetrySocket::CTelemetrySocket()
{
    OweNothing();
}

bool CTelemetrySocket::Connect(const BYTE* pbAddress)
{
    OweNothing();
    if (!CClientSocket::Connect(pbAddress, TELEMETRY_PORT))
        return false;
    Purge();
    BYTE abGreeting[CB_GREETING];
    if (!SendByte(TELEMETRY_HELLO) || !ReceiveExact(abGreeting, CB_GREETING)) {
        Close();
        return false;
    }
    if (memcmp(abGreeting, theGreetingName, sizeof theGreetingName) != 0 || abGreeting[8] != GREETING_MAJOR ||
        abGreeting[9] < GREETING_MINOR_MIN) {
        Close();
        return Fail(FAILURE_GREETING);
    }
    return true;
}

bool CTelemetrySocket::ConnectDotted(const char* szAddress)
{
    BYTE abAddress[4];
    if (!ParseDottedAddress(abAddress, szAddress))
        return Fail(FAILURE_ADDRESS);
    return Connect(abAddress);
}

void CTelemetrySocket::Close()
{
    OweNothing();
    CClientSocket::Close();
}

static int LittleEndianInt(const BYTE* pb)
{
    return static_cast<int>(static_cast<DWORD>(pb[0]) | (static_cast<DWORD>(pb[1]) << 8) |
                            (static_cast<DWORD>(pb[2]) << 16) | (static_cast<DWORD>(pb[3]) << 24));
}

bool CTelemetrySocket::IsOwed() const
{
    return m_bOwed;
}

void CTelemetrySocket::OweNothing()
{
    m_bOwed = false;
    m_cbOwedLength = 0;
    m_cbOwedPayload = 0;
}

bool CTelemetrySocket::TookLength(int cbGot)
{
    if (cbGot > m_cbOwedLength)
        m_dwOwedSince = GetTickCount();
    m_cbOwedLength = cbGot;
    if (cbGot < CB_REPLY_LENGTH)
        return true;
    // No reply of the protocol is longer; after any other length the channel cannot tell where the
    // next reply begins, and the purges throw away what comes.
    const int cb = LittleEndianInt(m_abOwedLength);
    if (cb < 0 || cb > CB_RAW_BLOCK_MAX) {
        OweNothing();
        return false;
    }
    m_cbOwedPayload = cb;
    if (cb == 0)
        OweNothing();
    return true;
}

bool CTelemetrySocket::TakeOwed(CReceiveWindow* pWindow)
{
    char achDiscard[CB_PURGE_BLOCK];
    while (m_bOwed) {
        const bool bLength = m_cbOwedLength < CB_REPLY_LENGTH;
        char* pch = bLength ? reinterpret_cast<char*>(m_abOwedLength) + m_cbOwedLength : achDiscard;
        const int cbWanted = bLength ? CB_REPLY_LENGTH - m_cbOwedLength
                                     : (m_cbOwedPayload < CB_PURGE_BLOCK ? m_cbOwedPayload : CB_PURGE_BLOCK);
        const int n = recv(m_hSocket, pch, cbWanted, 0);
        if (n > 0) {
            if (bLength) {
                TookLength(m_cbOwedLength + n);
            } else {
                m_dwOwedSince = GetTickCount();
                m_cbOwedPayload -= n;
                if (m_cbOwedPayload == 0)
                    OweNothing();
            }
            continue;
        }
        // A purge takes only what has arrived, and reports nothing.
        if (pWindow == NULL)
            return true;
        if (!MayTryAgain(n, pWindow)) {
            if (m_eFailure == FAILURE_TIMEOUT && GetTickCount() - m_dwOwedSince >= MsWriteOff())
                OweNothing();
            return false;
        }
    }
    return true;
}

void CTelemetrySocket::Purge()
{
    TakeOwed(NULL);
    CClientSocket::Purge();
}

bool CTelemetrySocket::SendRequest(const void* pbRequest, int cbRequest, CReceiveWindow* pWindow)
{
    if (!TakeOwed(pWindow))
        return false;
    Purge();
    if (!Send(pbRequest, cbRequest))
        return false;
    m_bOwed = true;
    m_cbOwedLength = 0;
    m_cbOwedPayload = 0;
    m_dwOwedSince = GetTickCount();
    return true;
}

CTelemetrySocket::REPLY CTelemetrySocket::ReceiveReply(void* pbReply, int cbMin, int cbMax, int* pcb,
                                                       CReceiveWindow* pWindow)
{
    int cbGot = m_cbOwedLength;
    const bool bLength = ReceiveAtLeast(reinterpret_cast<char*>(m_abOwedLength), &cbGot, CB_REPLY_LENGTH,
                                        CB_REPLY_LENGTH, pWindow);
    const bool bKnown = TookLength(cbGot);
    if (!bLength)
        return REPLY_NO_LENGTH;
    const int cb = LittleEndianInt(m_abOwedLength);
    *pcb = cb;
    if (cb == 0)
        return REPLY_RECEIVED;
    // A refused payload is still owed: the next exchange takes it first.
    if (!bKnown || cb < cbMin || cb > cbMax) {
        Fail(FAILURE_LENGTH);
        return REPLY_LENGTH_REFUSED;
    }
    CReceiveWindow windowPayload(*this);
    int cbPayload = 0;
    const bool bPayload = ReceiveAtLeast(static_cast<char*>(pbReply), &cbPayload, cb, cb, &windowPayload);
    m_cbOwedPayload = cb - cbPayload;
    if (m_cbOwedPayload == 0)
        OweNothing();
    else if (cbPayload > 0)
        m_dwOwedSince = GetTickCount();
    return bPayload ? REPLY_RECEIVED : REPLY_NO_PAYLOAD;
}

int CTelemetrySocket::Request(BYTE bCommand, void* pbReply, int cbMin, int cbMax)
{
    CReceiveWindow window(*this);
    if (!SendRequest(&bCommand, 1, &window))
        return -1;
    int cb;
    return ReceiveReply(pbReply, cbMin, cbMax, &cb, &window) == REPLY_RECEIVED ? cb : -1;
}

bool CTelemetrySocket::RequestWithRetry(BYTE bCommand, void* pbReply, int cbExpected)
{
    for (int iTry = 0; iTry < TELEMETRY_TRIES; ++iTry) {
        const int cb = Request(bCommand, pbReply, cbExpected, cbExpected);
        if (cb < 0)
            return false;
        if (cb > 0) {
            KEVU_ASSERT(cb == cbExpected);
            return true;
        }
        Sleep(TELEMETRY_RETRY_PAUSE_MS);
    }
    return Fail(FAILURE_NOT_READY);
}

bool CTelemetrySocket::GetLargeImage(BYTE* pbFrame)
{
    if (!RequestWithRetry(TELEMETRY_LARGE_IMAGE, pbFrame, CB_LARGE_IMAGE))
        return false;
    if (static_cast<DWORD>(LittleEndianInt(pbFrame)) != LARGE_IMAGE_MAGIC)
        return Fail(FAILURE_FRAME);
    return true;
}

bool CTelemetrySocket::GetColorData(BYTE* pbMap)
{
    if (!RequestWithRetry(TELEMETRY_COLOR_DATA, pbMap, CB_COLOR_DATA))
        return false;
    memset(pbMap + OFFSET_COLOR_DATA_CLEARED, 0, CB_COLOR_DATA_CLEARED);
    return true;
}

int CTelemetrySocket::GetRawBlock(BYTE* pb)
{
    for (int iTry = 0; iTry < TELEMETRY_TRIES; ++iTry) {
        const int cb = Request(TELEMETRY_RAW_BLOCK, pb, CB_RAW_BLOCK_MIN, CB_RAW_BLOCK_MAX);
        if (cb != 0)
            return cb;
        Sleep(TELEMETRY_RETRY_PAUSE_MS);
    }
    Fail(FAILURE_NOT_READY);
    return -1;
}

bool CTelemetrySocket::ReadTelemetryArray(int iArray, void* pb, int cb)
{
    KEVU_ASSERT(iArray >= ARRAY_TELEM_FIRST && iArray <= ARRAY_TELEM_LAST);
    CReceiveWindow window(*this);
    const BYTE abRequest[2] = {TELEMETRY_ARRAY, static_cast<BYTE>(iArray & 0xFF)};
    if (!SendRequest(abRequest, sizeof abRequest, &window))
        return false;
    int cbReply = 0;
    const REPLY reply = ReceiveReply(pb, cb, cb, &cbReply, &window);
    if (reply == REPLY_NO_PAYLOAD)
        return false;
    // After a missing or unexpected length, what of the reply comes within the pause is taken.
    if (reply != REPLY_RECEIVED || cbReply != cb) {
        if (reply == REPLY_RECEIVED)
            Fail(FAILURE_LENGTH);
        Sleep(TELEMETRY_RETRY_PAUSE_MS);
        Purge();
        return false;
    }
    return true;
}

// ---- The Rcode channel ----

const DWORD RCODE_CONNECT_PAUSE_MS = 500;
const int CCH_QUERY = 64;
const int CCH_REPLY = 128;
// An echo is the query and a line end of at most this many characters.
const int CCH_ECHO_LINE_END = 2;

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
    Sleep(RCODE_CONNECT_PAUSE_MS);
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
        if (m_eFailure == FAILURE_TIMEOUT && GetTickCount() - m_dwOwedSince >= MsWriteOff())
            OweNothing();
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

bool CRcodeSocket::SendQuery(const char* szQuery, int cStrings, bool bSkipToEcho)
{
    CReceiveWindow window(*this);
    if (!SettleOwed(&window))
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
    CReplyReader reader(this);
    char szEcho[CCH_REPLY];
    if (!ReadOwedString(&reader, szEcho, sizeof szEcho, NULL, true))
        return -1;
    // The value string after another echo is taken by the next exchange.
    if (strncmp(szEcho, szQuery, strlen(szQuery)) != 0) {
        Fail(FAILURE_REPLY);
        return -1;
    }
    char szValue[CCH_REPLY];
    if (!ReadOwedString(&reader, szValue, sizeof szValue, NULL, false))
        return -1;
    return ValueOfText(szValue);
}

bool CRcodeSocket::QueryValue(const char* szName, char* szValue, int cchValue, bool bValueInWindow)
{
    char szQuery[CCH_VALUE_QUERY];
    if (!FormatValueQuery(szQuery, sizeof szQuery, szName))
        return Fail(FAILURE_ARGUMENT);
    if (!SendQuery(szQuery, 1, true))
        return false;
    // A reply that came after its own query had given up, or a string the interpreter sent of its
    // own, is no answer to this query: strings are skipped up to the query's echo, all within one
    // window, however fast they come.
    CReplyReader reader(this);
    CReceiveWindow windowEcho(*this);
    windowEcho.Start();
    if (!TakeOwed(&reader, &windowEcho, 1))
        return false;
    return ReadOwedString(&reader, szValue, cchValue, bValueInWindow ? &windowEcho : NULL, false);
}

// ---- Telemetry arrays ----

const int CCH_ARRAY_NAME = 32;
const int CCH_ARRAY_COMMAND = 64;

// A definition command that did not fit its buffer (cch from snprintf) is not sent.
bool CRcodeSocket::SendIfFits(const char* szCommand, int cch)
{
    if (cch < 0 || cch >= CCH_ARRAY_COMMAND)
        return Fail(FAILURE_ARGUMENT);
    return SendString(szCommand);
}

bool CRcodeSocket::DefineTelemetryArray(int iArray, const char* szNames, unsigned int sizeof_values)
{
    KEVU_ASSERT(sizeof_values % sizeof(rcword) == 0);
    const unsigned int count = sizeof_values / sizeof(rcword);
    KEVU_ASSERT(iArray >= ARRAY_TELEM_FIRST && iArray <= ARRAY_TELEM_LAST);

    char szVariable[CCH_QUERY];
    snprintf(szVariable, sizeof szVariable, "_telem_array%d", iArray);
    char szCommand[CCH_ARRAY_COMMAND];
    if (!SendIfFits(szCommand, snprintf(szCommand, sizeof szCommand, "SET %s %d", szVariable, iArray)) ||
        !SendIfFits(szCommand, snprintf(szCommand, sizeof szCommand, "NL_DIM %s %u", szVariable, count * 2)))
        return false;

    const char* pchCursor = szNames;
    for (unsigned int i = 0; i < count; ++i) {
        if (pchCursor == NULL || *pchCursor == '\0')
            return Fail(FAILURE_ARGUMENT);
        const char* pchSeparator = strchr(pchCursor, ';');
        const size_t cchName = pchSeparator != NULL ? static_cast<size_t>(pchSeparator - pchCursor) : strlen(pchCursor);
        if (cchName >= CCH_ARRAY_NAME)
            return Fail(FAILURE_ARGUMENT);
        char szName[CCH_ARRAY_NAME];
        memcpy(szName, pchCursor, cchName);
        szName[cchName] = '\0';
        pchCursor = pchSeparator != NULL ? pchSeparator + 1 : NULL;
        if (!SendIfFits(szCommand,
                        snprintf(szCommand, sizeof szCommand, "NL_SETVARADDR %s %u %s", szVariable, i, szName)))
            return false;
        Purge();
    }
    Sleep(TELEMETRY_RETRY_PAUSE_MS);
    Purge();
    return true;
}

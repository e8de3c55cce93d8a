#include "kevuh25.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>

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

// Windows Sockets is started once per load, by the first connect that gets that far.
static int theWinsockStarted = 0;

static void CleanupWinsock()
{
    WSACleanup();
}

// The receive window: from its start, whole replies have to arrive before the whole-second clock
// has moved on by 2, that is within just over 1 to 2 seconds.
static bool IsWindowOver(time_t tStart)
{
    return time(NULL) - tStart > 1;
}

CClientSocket::CClientSocket() : m_hSocket(INVALID_SOCKET)
{
}

CClientSocket::~CClientSocket()
{
    Close();
}

bool CClientSocket::Connect(const BYTE* pbAddress, unsigned short nPort)
{
    if (!theWinsockStarted) {
        WSADATA wsaData;
        if (WSAStartup(0x0101, &wsaData) != 0)
            return false;
        atexit(CleanupWinsock);
        theWinsockStarted = 1;
    }

    const SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (hSocket == INVALID_SOCKET)
        return false;

    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    memcpy(&addr.sin_addr, pbAddress, 4);
    if (connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
        closesocket(hSocket);
        return false;
    }

    u_long ulNonBlocking = 1;
    ioctlsocket(hSocket, FIONBIO, &ulNonBlocking);

    KEVU_ASSERT(m_hSocket == INVALID_SOCKET);
    // A connect on an open socket replaces its connection rather than leaking it.
    Close();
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

void CClientSocket::Purge()
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    char chDiscard;
    while (recv(m_hSocket, &chDiscard, 1, 0) == 1) {
    }
}

bool CClientSocket::Send(const void* pb, int cb)
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    // A send the socket takes only in part, or that would block, is finished here rather than
    // reported as success with bytes lost.
    const char* pch = static_cast<const char*>(pb);
    const time_t tStart = time(NULL);
    int cbSent = 0;
    while (cbSent < cb) {
        const int n = send(m_hSocket, pch + cbSent, cb - cbSent, 0);
        if (n > 0)
            cbSent += n;
        else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || IsWindowOver(tStart))
            return false;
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

bool CClientSocket::ReceiveExact(void* pb, int cbReply)
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    char* pch = static_cast<char*>(pb);
    const time_t tStart = time(NULL);
    int cbGot = 0;
    while (cbGot < cbReply) {
        const int n = recv(m_hSocket, pch + cbGot, cbReply - cbGot, 0);
        if (n > 0) {
            KEVU_ASSERT(n <= cbReply - cbGot);
            cbGot += n;
        } else if (n == 0) {
            return false;
        } else {
            KEVU_ASSERT(n == SOCKET_ERROR);
            if (WSAGetLastError() != WSAEWOULDBLOCK || IsWindowOver(tStart))
                return false;
        }
    }
    return true;
}

bool CClientSocket::ReceiveString(char* sz, int cch)
{
    int cchLeft = cch;
    char* pch = sz;
    while (cchLeft > 1) {
        char ch;
        if (!ReceiveExact(&ch, 1))
            return false;
        if (ch == '\0')
            break;
        *pch++ = ch;
        --cchLeft;
    }
    *pch = '\0';
    return true;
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

// ---- The telemetry channel ----

static const BYTE theGreetingName[8] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', '\0'};
const BYTE GREETING_MAJOR = 2;
const BYTE GREETING_MINOR_MIN = 51;
const DWORD TELEMETRY_RETRY_PAUSE_MS = 10;
const int TELEMETRY_TRIES = 11;

bool CTelemetrySocket::Connect(const BYTE* pbAddress)
{
    if (!CClientSocket::Connect(pbAddress, TELEMETRY_PORT))
        return false;
    Purge();
    BYTE abGreeting[CB_GREETING];
    if (!SendByte(TELEMETRY_HELLO) || !ReceiveExact(abGreeting, CB_GREETING) ||
        memcmp(abGreeting, theGreetingName, sizeof theGreetingName) != 0 || abGreeting[8] != GREETING_MAJOR ||
        abGreeting[9] < GREETING_MINOR_MIN) {
        Close();
        return false;
    }
    return true;
}

bool CTelemetrySocket::ConnectDotted(const char* szAddress)
{
    BYTE abAddress[4];
    return ParseDottedAddress(abAddress, szAddress) && Connect(abAddress);
}

// The reply's length: 4 bytes, least significant first.
static bool ReceiveReplyLength(CClientSocket* pSocket, int* pcb)
{
    BYTE abLength[CB_REPLY_LENGTH];
    if (!pSocket->ReceiveExact(abLength, CB_REPLY_LENGTH))
        return false;
    *pcb = static_cast<int>(static_cast<DWORD>(abLength[0]) | (static_cast<DWORD>(abLength[1]) << 8) |
                            (static_cast<DWORD>(abLength[2]) << 16) | (static_cast<DWORD>(abLength[3]) << 24));
    return true;
}

int CTelemetrySocket::Request(BYTE bCommand, void* pbReply, int cbMin, int cbMax)
{
    Purge();
    int cb;
    if (!SendByte(bCommand) || !ReceiveReplyLength(this, &cb))
        return -1;
    if (cb == 0)
        return 0;
    // A length out of range leaves its payload unread; the next request's purge drops it.
    if (cb < cbMin || cb > cbMax || !ReceiveExact(pbReply, cb))
        return -1;
    return cb;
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
    return false;
}

bool CTelemetrySocket::GetLargeImage(BYTE* pbFrame)
{
    if (!RequestWithRetry(TELEMETRY_LARGE_IMAGE, pbFrame, CB_LARGE_IMAGE))
        return false;
    const DWORD dwMagic = static_cast<DWORD>(pbFrame[0]) | (static_cast<DWORD>(pbFrame[1]) << 8) |
                          (static_cast<DWORD>(pbFrame[2]) << 16) | (static_cast<DWORD>(pbFrame[3]) << 24);
    return dwMagic == LARGE_IMAGE_MAGIC;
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
    return -1;
}

bool CTelemetrySocket::ReadTelemetryArray(int iArray, void* pb, int cb)
{
    KEVU_ASSERT(iArray >= ARRAY_TELEM_FIRST && iArray <= ARRAY_TELEM_LAST);
    Purge();
    const BYTE abRequest[2] = {TELEMETRY_ARRAY, static_cast<BYTE>(iArray & 0xFF)};
    if (!Send(abRequest, sizeof abRequest))
        return false;
    // After a missing or unexpected length, what of the reply comes within the pause is dropped.
    int cbReply;
    if (!ReceiveReplyLength(this, &cbReply) || cbReply != cb) {
        Sleep(TELEMETRY_RETRY_PAUSE_MS);
        Purge();
        return false;
    }
    return ReceiveExact(pb, cbReply);
}

// ---- The Rcode channel ----

const DWORD RCODE_CONNECT_PAUSE_MS = 500;
const int CCH_QUERY = 64;
const int CCH_REPLY = 128;

bool CRcodeSocket::Connect(const BYTE* pbAddress)
{
    if (!CClientSocket::Connect(pbAddress, RCODE_PORT))
        return false;
    // The interpreter may greet a new connection; what it sends meanwhile is thrown away.
    Sleep(RCODE_CONNECT_PAUSE_MS);
    Purge();
    if (GetVariable("NL_Version") <= RCODE_VERSION_MIN_REFUSED) {
        Close();
        return false;
    }
    return true;
}

bool CRcodeSocket::ConnectDotted(const char* szAddress)
{
    BYTE abAddress[4];
    return ParseDottedAddress(abAddress, szAddress) && Connect(abAddress);
}

rcword CRcodeSocket::GetVariable(const char* szName)
{
    char szQuery[CCH_QUERY];
    if (!FormatValueQuery(szQuery, sizeof szQuery, szName))
        return -1;
    Purge();
    char szEcho[CCH_REPLY];
    char szValue[CCH_REPLY];
    if (!SendString(szQuery) || !ReceiveString(szEcho, sizeof szEcho) ||
        strncmp(szEcho, szQuery, strlen(szQuery)) != 0 || !ReceiveString(szValue, sizeof szValue))
        return -1;
    return ValueOfText(szValue);
}

// ---- Telemetry arrays ----

const int CCH_ARRAY_NAME = 32;
const int CCH_ARRAY_COMMAND = 64;

// A definition command that did not fit its buffer (cch from snprintf) is not sent.
static bool SendIfFits(CClientSocket* pSocket, const char* szCommand, int cch)
{
    return cch >= 0 && cch < CCH_ARRAY_COMMAND && pSocket->SendString(szCommand);
}

bool CRcodeSocket::DefineTelemetryArray(int iArray, const char* szNames, unsigned int sizeof_values)
{
    KEVU_ASSERT(sizeof_values % sizeof(rcword) == 0);
    const unsigned int count = sizeof_values / sizeof(rcword);
    KEVU_ASSERT(iArray >= ARRAY_TELEM_FIRST && iArray <= ARRAY_TELEM_LAST);

    char szVariable[CCH_QUERY];
    snprintf(szVariable, sizeof szVariable, "_telem_array%d", iArray);
    char szCommand[CCH_ARRAY_COMMAND];
    if (!SendIfFits(this, szCommand, snprintf(szCommand, sizeof szCommand, "SET %s %d", szVariable, iArray)) ||
        !SendIfFits(this, szCommand, snprintf(szCommand, sizeof szCommand, "NL_DIM %s %u", szVariable, count * 2)))
        return false;

    const char* pchCursor = szNames;
    for (unsigned int i = 0; i < count; ++i) {
        if (pchCursor == NULL || *pchCursor == '\0')
            return false;
        const char* pchSeparator = strchr(pchCursor, ';');
        const size_t cchName = pchSeparator != NULL ? static_cast<size_t>(pchSeparator - pchCursor) : strlen(pchCursor);
        if (cchName >= CCH_ARRAY_NAME)
            return false;
        char szName[CCH_ARRAY_NAME];
        memcpy(szName, pchCursor, cchName);
        szName[cchName] = '\0';
        pchCursor = pchSeparator != NULL ? pchSeparator + 1 : NULL;
        if (!SendIfFits(this, szCommand,
                        snprintf(szCommand, sizeof szCommand, "NL_SETVARADDR %s %u %s", szVariable, i, szName)))
            return false;
        Purge();
    }
    Sleep(TELEMETRY_RETRY_PAUSE_MS);
    Purge();
    return true;
}

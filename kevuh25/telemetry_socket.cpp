// The telemetry channel: the greeting, one-byte requests and their framed replies with the retries
// while the device has nothing ready, and the reply each request is still owed.
#include "kevuh25.h"
#include "kevuh25/link.h"

#include <cstring>

// Exchanges one request at a time for a reply made of a 4-byte little-endian length and that many
// payload bytes. SendRequest first takes what is left of an earlier reply, then marks the new one
// as owed, and ReceiveReply counts off what arrives. A call that times out therefore leaves an
// exact record of the missing bytes, so that a late reply is not mistaken for the answer to the
// next request.
static const char theModuleName[] = "kevuh25";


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
    // The greeting has no length in front, so it is read by its fixed size and is not recorded as
    // owed.
    if (!SendByte(TELEMETRY_HELLO) || !ReceiveExact(abGreeting, CB_GREETING)) {
        Close();
        return false;
    }
    if (memcmp(abGreeting, GREETING_NAME, sizeof GREETING_NAME) != 0 || abGreeting[8] != GREETING_MAJOR ||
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

void CTelemetrySocket::Abandon()
{
    OweNothing();
    CClientSocket::Abandon();
}

bool CTelemetrySocket::IsOwed() const
{
    return m_bOwed;
}

// The bytes in m_abOwedLength stay as they are: ReceiveReply still decodes them after TookLength
// has called this.
void CTelemetrySocket::OweNothing()
{
    m_bOwed = false;
    m_cbOwedLength = 0;
    m_cbOwedPayload = 0;
}

// Records that cbGot bytes of the length are in m_abOwedLength, and once all are there, how much
// payload is owed. False only for a length out of range.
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
            if (IsDebtPastHope())
                Abandon();
            return false;
        }
    }
    return true;
}

void CTelemetrySocket::Purge()
{
    // Owed bytes must be counted off before the general purge; discarded uncounted, they would
    // still be owed, and the next reply would be taken in their place.
    TakeOwed(NULL);
    CClientSocket::Purge();
}

bool CTelemetrySocket::SendRequest(const void* pbRequest, int cbRequest, CReceiveWindow* pWindow)
{
    if (!TakeOwed(pWindow) || !NotCancelled())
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
    // The length and the payload are asked for in one receive, so that a reply that has arrived
    // whole costs one call; the part of the payload that came with the length is copied into
    // pbReply, the rest received straight into it. Nothing comes after the owed reply, since no
    // request goes out while one is owed.
    const int cbPayloadAsked = cbMax < 0 ? 0 : cbMax < CB_RAW_BLOCK_MAX ? cbMax : CB_RAW_BLOCK_MAX;
    int cbFirst = 0;
    const bool bLength = ReceiveAtLeast(m_achFirst, &cbFirst, CB_REPLY_LENGTH, CB_REPLY_LENGTH + cbPayloadAsked, pWindow);
    const int cbLength = cbFirst < CB_REPLY_LENGTH ? cbFirst : CB_REPLY_LENGTH;
    memcpy(m_abOwedLength, m_achFirst, static_cast<size_t>(cbLength));
    const bool bKnown = TookLength(cbLength);
    if (!bLength)
        return REPLY_NO_LENGTH;
    const int cb = LittleEndianInt(m_abOwedLength);
    *pcb = cb;
    if (cb == 0)
        return REPLY_RECEIVED;
    const int cbCame = cbFirst - CB_REPLY_LENGTH < cb ? cbFirst - CB_REPLY_LENGTH : cb;
    // A refused payload is still owed: the next exchange takes what has not come of it first.
    if (!bKnown || cb < cbMin || cb > cbMax) {
        if (bKnown && (m_cbOwedPayload -= cbCame) == 0)
            OweNothing();
        Fail(FAILURE_LENGTH);
        return REPLY_LENGTH_REFUSED;
    }
    memcpy(pbReply, m_achFirst + CB_REPLY_LENGTH, static_cast<size_t>(cbCame));
    CReceiveWindow windowPayload(*this);
    int cbPayload = cbCame;
    const bool bPayload = ReceiveAtLeast(static_cast<char*>(pbReply), &cbPayload, cb, cb, &windowPayload);
    m_cbOwedPayload = cb - cbPayload;
    if (m_cbOwedPayload == 0)
        OweNothing();
    else if (cbPayload > cbCame)
        m_dwOwedSince = GetTickCount();
    return bPayload ? REPLY_RECEIVED : REPLY_NO_PAYLOAD;
}

// Returns the payload's size, 0 when the device has nothing ready, or -1 on failure.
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
        if (!Pause(TELEMETRY_RETRY_PAUSE_MS))
            return false;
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
        if (!Pause(TELEMETRY_RETRY_PAUSE_MS))
            return -1;
    }
    Fail(FAILURE_NOT_READY);
    return -1;
}

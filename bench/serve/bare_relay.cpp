/*
 * Start opens the listener and leaves the rest to one thread, which takes a single program,
 * connects to the device and then alternates: one request byte in, one whole reply out. A failed
 * step ends the loop and closes both sockets. Stop raises the flag the thread checks between
 * polls, then joins it.
 */
#include "bench/serve/bare_relay.h"

#include "platform/wait.h"
#include "relay/relay.h"

#include <cstring>
#include <vector>

namespace {

const int MS_POLL = 100;
const int MS_REPLY_MAX = 10000;

} // namespace

CBareRelay::CBareRelay() : m_abDevice(), m_bStop(false) {}

CBareRelay::~CBareRelay() { Stop(); }

bool CBareRelay::Start(const BYTE* pbAddress, const BYTE* pbDevice)
{
    if (!m_listener.Listen(pbAddress, TELEMETRY_PORT))
        return false;
    memcpy(m_abDevice, pbDevice, 4);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CBareRelay::Stop()
{
    m_bStop = true;
    // Joined before the listener closes, because Serve may still be accepting on it; a second Stop
    // finds nothing to join.
    if (m_thread.joinable())
        m_thread.join();
    m_listener.Close();
}

void CBareRelay::Serve()
{
    SOCKET hProgram = INVALID_SOCKET;
    while (!m_bStop && hProgram == INVALID_SOCKET)
        hProgram = m_listener.Accept(MS_POLL);
    const SOCKET hDevice = hProgram == INVALID_SOCKET ? INVALID_SOCKET : ConnectToDevice(m_abDevice, TELEMETRY_PORT);
    std::vector<BYTE> vbReply(CB_REPLY_LENGTH + CB_RAW_BLOCK_MAX);
    while (hDevice != INVALID_SOCKET && !m_bStop) {
        if (!WaitReadable(hProgram, MS_POLL))
            continue;
        BYTE bRequest;
        if (!ReceiveAll(hProgram, &bRequest, 1, MS_POLL) || !SendAll(hDevice, &bRequest, 1))
            break;
        // The greeting has its length; a reply says its own in its first bytes.
        int cbReply = CB_GREETING;
        int cbRead = 0;
        if (bRequest != TELEMETRY_HELLO) {
            if (!ReceiveAll(hDevice, vbReply.data(), CB_REPLY_LENGTH, MS_REPLY_MAX))
                break;
            // Low byte first: 0, 1, 0, 0 means 256. A negative or oversized length is refused,
            // since the buffer holds CB_RAW_BLOCK_MAX at most.
            const int cbPayload = vbReply[0] | vbReply[1] << 8 | vbReply[2] << 16 | vbReply[3] << 24;
            if (cbPayload < 0 || cbPayload > CB_RAW_BLOCK_MAX)
                break;
            cbReply = CB_REPLY_LENGTH + cbPayload;
            cbRead = CB_REPLY_LENGTH;
        }
        // The payload lands behind the length already read, so both leave in one send.
        if (!ReceiveAll(hDevice, vbReply.data() + cbRead, cbReply - cbRead, MS_REPLY_MAX) ||
            !SendAll(hProgram, vbReply.data(), cbReply))
            break;
    }
    if (hDevice != INVALID_SOCKET)
        closesocket(hDevice);
    if (hProgram != INVALID_SOCKET)
        CloseClient(hProgram);
}

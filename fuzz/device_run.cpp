#include "fuzz/device_run.h"

#include <climits>
#include <utility>

namespace {

// The protocol as the device knows it, written here rather than taken from the library so that
// the two are checked against each other.
const unsigned char COMMAND_RAW_BLOCK = 0x22;
const unsigned char COMMAND_COLOR_DATA = 0x23;
const unsigned char COMMAND_LARGE_IMAGE = 0x24;
const unsigned char COMMAND_ARRAY = 0x36;
const int CB_LARGE_IMAGE_REPLY = 31700;
const int CB_COLOR_DATA_REPLY = 6336;
const int CB_RAW_BLOCK_FIRST = 16;
const int CB_RAW_BLOCK_LAST = 32000;

// A reply up to this size goes out whole in one send, and so arrives all at once: what the client
// does not read of it is in its socket before its next purge. Longer ones go out as far as the
// client reads them.
const size_t CB_WHOLE_REPLY_MAX = 4096;
// A value line's answer: room for a stray string before the echo and the value.
const int CREPLIES_TO_AN_ECHO_LINE = 3;
// A refused length up to this comes with its payload, as an honest device sends it, so that a
// client which takes a length it should refuse receives what it asked for.
const size_t CB_REFUSED_PAYLOAD_MAX = 65536;

// Keeps the reply within the connection's budget, closing after a cut; true when the first cbRead
// bytes, those that the client reads, are still sent.
bool FitBudget(std::string* psReply, size_t cbRead, size_t cbLeft, bool* pbClose)
{
    if (psReply->size() > cbLeft) {
        psReply->resize(cbLeft);
        *pbClose = true;
    }
    return cbRead <= cbLeft;
}

// One string as the client reads it from sStream at *pib: up to a NUL (consumed, not stored) or
// cchLimit characters; false when the stream ends first.
bool ReadString(const std::string& sStream, size_t* pib, int cchLimit, std::string* psOut)
{
    psOut->clear();
    while (static_cast<int>(psOut->size()) < cchLimit) {
        if (*pib == sStream.size())
            return false;
        const char ch = sStream[(*pib)++];
        if (ch == '\0')
            return true;
        *psOut += ch;
    }
    return true;
}

bool StartsWith(const std::string& s, const std::string& sPrefix)
{
    return s.compare(0, sPrefix.size(), sPrefix) == 0;
}

} // namespace

bool IsDefinitionCommand(const std::string& sRequest)
{
    return StartsWith(sRequest, "SET ") || StartsWith(sRequest, "NL_DIM ") || StartsWith(sRequest, "NL_SETVARADDR ");
}

CDeviceRun::CDeviceRun(DeviceScript script)
    : m_script(std::move(script)), m_iLength(0), m_ibPayload(0), m_iReply(0),
      m_demand{RcodeDemand::NONE, 0, 0, 0}, m_cbArray(0), m_bStrayBytes(false), m_record()
{
}

bool CDeviceRun::StrayBytes()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bStrayBytes;
}

void CDeviceRun::Expect(const RcodeDemand& demand, int cbArray)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_demand = demand;
    m_cbArray = cbArray;
}

DeviceRecord CDeviceRun::TakeRecord()
{
    std::lock_guard<std::mutex> lock(m_lock);
    DeviceRecord record = std::move(m_record);
    m_record = DeviceRecord();
    return record;
}

std::string CDeviceRun::Greeting(size_t cbLeft, bool* pbClose)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::string sReply = m_script.sGreeting;
    m_record.bGreetingAsked = true;
    m_bStrayBytes = false;
    m_record.bGreetingComplete = FitBudget(&sReply, sReply.size(), cbLeft, pbClose);
    return sReply;
}

bool CDeviceRun::Accepts(unsigned char bCommand, int nLength) const
{
    switch (bCommand) {
    case COMMAND_LARGE_IMAGE: return nLength == CB_LARGE_IMAGE_REPLY;
    case COMMAND_COLOR_DATA: return nLength == CB_COLOR_DATA_REPLY;
    case COMMAND_RAW_BLOCK: return nLength >= CB_RAW_BLOCK_FIRST && nLength <= CB_RAW_BLOCK_LAST;
    case COMMAND_ARRAY: return nLength == m_cbArray;
    default: return false;
    }
}

std::string CDeviceRun::NextPayload(size_t cb)
{
    const std::string& sPayload = m_script.sPayload;
    std::string s = m_ibPayload < sPayload.size() ? sPayload.substr(m_ibPayload, cb) : std::string();
    s.resize(cb, '\0');
    m_ibPayload += cb;
    return s;
}

std::string CDeviceRun::TelemetryReply(unsigned char bCommand, unsigned char bArray, size_t cbLeft, bool* pbClose)
{
    std::lock_guard<std::mutex> lock(m_lock);
    TelemetryExchange exchange{bCommand, bArray, false, 0, false, std::string()};
    std::string sReply;
    const bool bFramed = bCommand == COMMAND_RAW_BLOCK || bCommand == COMMAND_COLOR_DATA ||
                         bCommand == COMMAND_LARGE_IMAGE || bCommand == COMMAND_ARRAY;
    if (!bFramed || m_iLength == m_script.vnLengths.size()) {
        *pbClose = true;
    } else {
        exchange.nLength = m_script.vnLengths[m_iLength++];
        const unsigned int dwLength = static_cast<unsigned int>(exchange.nLength);
        for (int i = 0; i < 4; ++i)
            sReply += static_cast<char>((dwLength >> (8 * i)) & 0xFF);
        exchange.bAccepted = Accepts(bCommand, exchange.nLength);
        const size_t cbPayload = static_cast<size_t>(exchange.nLength);
        if (exchange.nLength > 0 && (exchange.bAccepted || cbPayload <= CB_REFUSED_PAYLOAD_MAX))
            sReply += NextPayload(cbPayload);
        // A refused payload too long to be sure to arrive all at once might be purged only in part,
        // and its rest taken for a reply: the server hangs up after it.
        if (!exchange.bAccepted && sReply.size() > CB_WHOLE_REPLY_MAX) {
            *pbClose = true;
            m_bStrayBytes = true;
        }
        exchange.bComplete = FitBudget(&sReply, exchange.bAccepted ? sReply.size() : 4, cbLeft, pbClose);
        if (sReply.size() > 4)
            exchange.sPayload = sReply.substr(4);
    }
    m_record.telemetry.push_back(exchange);
    return sReply;
}

bool CDeviceRun::NextReply(std::string* ps)
{
    if (m_iReply == m_script.vsReplies.size())
        return false;
    *ps = m_script.vsReplies[m_iReply++];
    return true;
}

std::string CDeviceRun::RcodeReply(const std::string& sRequest, size_t cbLeft, bool* pbClose)
{
    std::lock_guard<std::mutex> lock(m_lock);
    RcodeExchange exchange{sRequest, false, std::string(), std::string(), std::string(), false};
    std::string sStream;
    std::string sText;
    size_t cbRead = 0;
    if (m_demand.kind == RcodeDemand::STRINGS) {
        // The echo and the value, each with its NUL.
        for (int i = 0; i < 2 && NextReply(&sText); ++i)
            sStream += sText + '\0';
        exchange.bComplete = ReadString(sStream, &cbRead, m_demand.cchEcho, &exchange.sEcho);
        exchange.bEchoMatches = exchange.bComplete && StartsWith(exchange.sEcho, sRequest);
        if (exchange.bEchoMatches)
            exchange.bComplete = ReadString(sStream, &cbRead, m_demand.cchValue, &exchange.sValue);
    } else if (m_demand.kind == RcodeDemand::ECHO_LINE) {
        // A string that is not the echo (before it, or in place of it) is skipped whole.
        for (int i = 0; i < CREPLIES_TO_AN_ECHO_LINE && NextReply(&sText); ++i)
            sStream += sText + '\0';
        std::string sLine;
        while (!exchange.bEchoMatches && ReadString(sStream, &cbRead, INT_MAX, &sLine))
            exchange.bEchoMatches = sLine.size() <= sRequest.size() + 2 && StartsWith(sLine, sRequest);
        if (exchange.bEchoMatches) {
            exchange.sEcho = sLine;
            exchange.bComplete = ReadString(sStream, &cbRead, m_demand.cchValue, &exchange.sValue);
        }
    } else if (m_demand.kind == RcodeDemand::RAW) {
        if (NextReply(&sText))
            sStream = sText + '\0';
        cbRead = static_cast<size_t>(m_demand.cbRaw);
        exchange.bComplete = sStream.size() >= cbRead;
    }
    exchange.sSent = exchange.bComplete && sStream.size() > CB_WHOLE_REPLY_MAX ? sStream.substr(0, cbRead) : sStream;
    // Without a complete answer the client would wait: the interpreter hangs up instead.
    if (!exchange.bComplete)
        *pbClose = true;
    exchange.bComplete = FitBudget(&exchange.sSent, cbRead, cbLeft, pbClose) && exchange.bComplete;
    m_record.rcode.push_back(exchange);
    return exchange.sSent;
}

/*
 * Builds a recording's bytes in memory, leaving the writing to the caller. For each entry, Encode
 * looks for a reference in the stream's history, tries to deflate, and falls back to the plain
 * bytes when that gains nothing; the header with its two checksums goes in front. Afterwards Track
 * feeds the telemetry framing and the history takes the new bytes, so each record is encoded
 * against the state its predecessors left. A reader has to repeat the same history to find the
 * same dictionaries.
 */
#include "recording/record_encoder.h"

#include <cstring>

// deflate's raw form, without zlib's header and checksum: each record has a checksum of its own.
static const int DEFLATE_WINDOW_BITS = -15;
static const int DEFLATE_MEMORY_LEVEL = 8;

std::uint32_t Crc32(const BYTE* pb, size_t cb)
{
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), pb, static_cast<uInt>(cb)));
}

std::vector<BYTE> EncodeFileHeader(const BYTE* pbDevice, std::int64_t tStarted)
{
    std::vector<BYTE> vb(CB_FILE_HEADER);
    std::memcpy(vb.data(), RECORDING_MAGIC, sizeof RECORDING_MAGIC);
    PutLittleEndian(&vb[8], RECORDING_VERSION, 4);
    PutLittleEndian(&vb[12], static_cast<std::uint64_t>(tStarted), 8);
    std::memcpy(&vb[20], pbDevice, 4);
    return vb;
}

CRecordEncoder::CRecordEncoder() : m_zs(), m_bDeflating(false)
{
    m_bDeflating = deflateInit2(&m_zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, DEFLATE_WINDOW_BITS, DEFLATE_MEMORY_LEVEL,
                                Z_DEFAULT_STRATEGY) == Z_OK;
}

CRecordEncoder::~CRecordEncoder()
{
    if (m_bDeflating)
        deflateEnd(&m_zs);
}

// The distance between the starts of two equally long replies is also the distance between any
// same places in them. If the last 31704-byte reply began at 100000 and the current one begins at
// 131704, the result is 31704 for each piece of the current reply, wherever in it the piece lies.
std::uint32_t CRecordEncoder::ReferenceDistance(const BYTE* pb, int cb) const
{
    std::uint64_t cbStart;
    std::uint32_t cbTotal;
    if (!m_framing.CurrentReply(pb, cb, &cbStart, &cbTotal))
        return 0;
    const auto it = m_mapLastReplyStart.find(cbTotal);
    // A reply that began further back than the history reaches cannot serve as a reference.
    if (it == m_mapLastReplyStart.end() || cbStart - it->second > CB_HISTORY)
        return 0;
    return static_cast<std::uint32_t>(cbStart - it->second);
}

bool CRecordEncoder::Deflate(const BYTE* pb, int cb, const BYTE* pbDictionary, std::vector<BYTE>* pvbOut)
{
    // The dictionary has to be set after the reset and before any input. It is as long as the
    // input, since the reader knows no other length for it.
    if (!m_bDeflating || deflateReset(&m_zs) != Z_OK ||
        (pbDictionary != nullptr && deflateSetDictionary(&m_zs, pbDictionary, static_cast<uInt>(cb)) != Z_OK))
        return false;
    // deflateBound gives room for the worst case, so that a single call with Z_FINISH can complete
    // the stream.
    pvbOut->resize(deflateBound(&m_zs, static_cast<uLong>(cb)));
    m_zs.next_in = const_cast<Bytef*>(pb);
    m_zs.avail_in = static_cast<uInt>(cb);
    m_zs.next_out = pvbOut->data();
    m_zs.avail_out = static_cast<uInt>(pvbOut->size());
    if (deflate(&m_zs, Z_FINISH) != Z_STREAM_END)
        return false;
    pvbOut->resize(pvbOut->size() - m_zs.avail_out);
    return pvbOut->size() < static_cast<size_t>(cb);
}

void CRecordEncoder::Track(const RECORD_ENTRY& entry)
{
    if (entry.channel != CHANNEL_TELEMETRY)
        return;
    const int iFromDevice = StreamOf(CHANNEL_TELEMETRY, FROM_DEVICE);
    // A new connection starts with no requests pending, at the point the device's stream has
    // reached. m_mapLastReplyStart is kept, since its positions run across connections and the
    // first frame of a new one can refer to the last of the old.
    if (entry.kind == RECORD_OPEN)
        m_framing = CTelemetryFraming(m_aHistory[iFromDevice].Length());
    if (entry.kind != RECORD_DATA)
        return;
    const int cb = static_cast<int>(entry.vbBytes.size());
    if (entry.direction == TO_DEVICE)
        m_framing.AddRequestBytes(entry.vbBytes.data(), cb);
    else
        m_framing.AddReplyBytes(entry.vbBytes.data(), cb,
                                [this](const FRAMED_REPLY& reply) { m_mapLastReplyStart[reply.cbTotal] = reply.cbStart; });
}

void CRecordEncoder::Encode(const RECORD_ENTRY& entry, std::vector<BYTE>* pvbOut)
{
    const int iStream = StreamOf(entry.channel, entry.direction);
    const BYTE* pb = entry.vbBytes.data();
    const int cb = static_cast<int>(entry.vbBytes.size());
    RECORD_ENCODING encoding = ENCODING_STORED;
    std::uint32_t cbDistance = 0;
    std::vector<BYTE> vbDeflated;
    if (entry.kind == RECORD_DATA && cb > 0) {
        if (entry.channel == CHANNEL_TELEMETRY && entry.direction == FROM_DEVICE)
            cbDistance = ReferenceDistance(pb, cb);
        // Null for distance 0, and also when the piece is longer than the distance and so would
        // need bytes not yet in the history. The piece is then deflated without a dictionary.
        const BYTE* pbReference = m_aHistory[iStream].Reference(cbDistance, cb);
        if (pbReference == nullptr)
            cbDistance = 0;
        // A record stored plain has to state distance 0, or the reader refuses it.
        if (Deflate(pb, cb, pbReference, &vbDeflated))
            encoding = ENCODING_DEFLATE;
        else
            cbDistance = 0;
    }
    const BYTE* pbStored = encoding == ENCODING_DEFLATE ? vbDeflated.data() : pb;
    const size_t cbStored = encoding == ENCODING_DEFLATE ? vbDeflated.size() : static_cast<size_t>(cb);

    BYTE abHeader[CB_RECORD_HEADER];
    abHeader[0] = entry.kind;
    abHeader[1] = static_cast<BYTE>(iStream);
    abHeader[2] = encoding;
    abHeader[3] = 0;
    PutLittleEndian(abHeader + 4, entry.usTime, 8);
    PutLittleEndian(abHeader + 12, static_cast<std::uint64_t>(cb), 4);
    PutLittleEndian(abHeader + 16, cbStored, 4);
    PutLittleEndian(abHeader + 20, cbDistance, 4);
    PutLittleEndian(abHeader + 24, Crc32(pbStored, cbStored), 4);
    // Comes last, as it covers the first 28 bytes, the checksum of the stored bytes among them.
    PutLittleEndian(abHeader + 28, Crc32(abHeader, 28), 4);
    pvbOut->insert(pvbOut->end(), abHeader, abHeader + CB_RECORD_HEADER);
    pvbOut->insert(pvbOut->end(), pbStored, pbStored + cbStored);

    Track(entry);
    if (entry.kind == RECORD_DATA)
        m_aHistory[iStream].Append(pb, cb);
}

#include "recording/reader.h"

#include "recording/record_encoder.h"

#include <cerrno>
#include <cstring>

CRecordingReader::CRecordingReader()
    : m_pFile(nullptr), m_header(), m_bCut(false), m_cRecords(0), m_cbOffset(0), m_usLastTime(0), m_zs(),
      m_bInflating(false)
{
    // Negative window bits mean raw deflate with a 32 KB window, the form the encoder writes. A
    // failed start shows only when a deflated record comes; stored ones can still be read.
    m_bInflating = inflateInit2(&m_zs, -15) == Z_OK;
}

CRecordingReader::~CRecordingReader()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
    if (m_bInflating)
        inflateEnd(&m_zs);
}

const RECORDING_HEADER& CRecordingReader::Header() const { return m_header; }
const std::string& CRecordingReader::Error() const { return m_sError; }
bool CRecordingReader::IsCut() const { return m_bCut; }
long CRecordingReader::RecordsRead() const { return m_cRecords; }

bool CRecordingReader::ReadExactly(BYTE* pb, size_t cb, size_t* pcbGot)
{
    *pcbGot = std::fread(pb, 1, cb, m_pFile);
    // Moves on by what really came, even on a short read, so that the offset stays the position in
    // the file.
    m_cbOffset += *pcbGot;
    return *pcbGot == cb;
}

// Returns false in every case, so that a caller can record the cause and fail in one statement.
bool CRecordingReader::Refuse(const std::string& sCause, bool bCut)
{
    m_sError = sCause;
    m_bCut = bCut;
    return false;
}

bool CRecordingReader::Open(const char* szPath)
{
    errno = 0;
    m_pFile = std::fopen(szPath, "rb");
    if (m_pFile == nullptr)
        return Refuse(std::string("cannot be opened: ") + (errno != 0 ? std::strerror(errno) : "unknown reason"));
    BYTE abHeader[CB_FILE_HEADER];
    size_t cbGot;
    const bool bWhole = ReadExactly(abHeader, sizeof abHeader, &cbGot);
    if (cbGot < sizeof RECORDING_MAGIC || std::memcmp(abHeader, RECORDING_MAGIC, sizeof RECORDING_MAGIC) != 0)
        return Refuse("byte 0: no KEVU recording (it does not begin with the recording's magic bytes)");
    if (cbGot >= 12 && GetLittleEndian(abHeader + 8, 4) != RECORDING_VERSION)
        return Refuse("byte 8: a KEVU recording of format version " + std::to_string(GetLittleEndian(abHeader + 8, 4)) +
                      "; this program reads format version " + std::to_string(RECORDING_VERSION) + " only");
    // The writer writes its header whole before any record: a file cut within it holds none, and
    // is refused rather than read as a recording cut short.
    if (!bWhole)
        return Refuse("byte " + std::to_string(cbGot) + ": the file ends within its " + std::to_string(CB_FILE_HEADER) +
                      "-byte header");
    m_header.nVersion = RECORDING_VERSION;
    m_header.tStarted = static_cast<std::int64_t>(GetLittleEndian(abHeader + 12, 8));
    std::memcpy(m_header.abDevice, abHeader + 20, 4);
    return true;
}

// Expects *pvbOut already sized to the record's stated length, which is also the length of the
// dictionary. The causes it sets lack the record's place; Next puts that in front.
bool CRecordingReader::Decode(const BYTE* pbStored, std::uint32_t cbStored, std::uint32_t cbDistance, int iStream,
                              std::vector<BYTE>* pvbOut)
{
    const int cb = static_cast<int>(pvbOut->size());
    const BYTE* pbReference = nullptr;
    if (cbDistance != 0) {
        pbReference = m_aHistory[iStream].Reference(cbDistance, cb);
        if (pbReference == nullptr)
            return Refuse("its reference " + std::to_string(cbDistance) +
                          " bytes back is not among the earlier bytes of its stream");
    }
    // The one z_stream serves all records: the reset drops what the last one left, and a raw
    // stream's dictionary has to be set after it and before inflating.
    if (!m_bInflating || inflateReset(&m_zs) != Z_OK ||
        (pbReference != nullptr && inflateSetDictionary(&m_zs, pbReference, static_cast<uInt>(cb)) != Z_OK))
        return Refuse("its bytes cannot be inflated");
    // One byte more than stated, to see a record that would decode to more.
    std::vector<BYTE> vbOut(static_cast<size_t>(cb) + 1);
    m_zs.next_in = const_cast<Bytef*>(pbStored);
    m_zs.avail_in = cbStored;
    m_zs.next_out = vbOut.data();
    m_zs.avail_out = static_cast<uInt>(vbOut.size());
    // Z_FINISH asks for the whole record in one call. For a stated length of 100 the buffer holds
    // 101: data that decodes to 101 bytes gives cbOut 101 and is refused, and longer data never
    // reaches Z_STREAM_END. Input left over after the end of the deflated data is refused too.
    const int nResult = inflate(&m_zs, Z_FINISH);
    const size_t cbOut = vbOut.size() - m_zs.avail_out;
    if (nResult != Z_STREAM_END || m_zs.avail_in != 0 || cbOut != static_cast<size_t>(cb))
        return Refuse("its deflated bytes do not decode to exactly its length of " + std::to_string(cb) + " bytes");
    std::memcpy(pvbOut->data(), vbOut.data(), static_cast<size_t>(cb));
    return true;
}

bool CRecordingReader::Next(RECORD_ENTRY* pEntry)
{
    if (m_pFile == nullptr || !m_sError.empty())
        return false;
    // Built before anything is read, while the offset still points at the record's first byte.
    const std::string sPlace = "record " + std::to_string(m_cRecords + 1) + " at byte " + std::to_string(m_cbOffset) + ": ";
    BYTE abHeader[CB_RECORD_HEADER];
    size_t cbGot;
    if (!ReadExactly(abHeader, sizeof abHeader, &cbGot)) {
        // Nothing at all after the last record is the regular end: false with no error set.
        if (cbGot == 0)
            return false;
        return Refuse(sPlace + "the file ends within the record's header (" + std::to_string(cbGot) + " of " +
                          std::to_string(CB_RECORD_HEADER) + " bytes)",
                      true);
    }
    // Checked before any field is used, so that a damaged header is reported as such and not as an
    // odd kind or length.
    if (GetLittleEndian(abHeader + 28, 4) != Crc32(abHeader, 28))
        return Refuse(sPlace + "its header does not match its checksum");
    const BYTE bKind = abHeader[0], bStream = abHeader[1], bEncoding = abHeader[2];
    const std::uint64_t usTime = GetLittleEndian(abHeader + 4, 8);
    const std::uint32_t cbLength = static_cast<std::uint32_t>(GetLittleEndian(abHeader + 12, 4));
    const std::uint32_t cbStored = static_cast<std::uint32_t>(GetLittleEndian(abHeader + 16, 4));
    const std::uint32_t cbDistance = static_cast<std::uint32_t>(GetLittleEndian(abHeader + 20, 4));
    if (bKind < RECORD_OPEN || bKind > RECORD_REFUSED)
        return Refuse(sPlace + "unknown kind of record " + std::to_string(bKind));
    if (bStream >= C_STREAMS || abHeader[3] != 0)
        return Refuse(sPlace + "unknown stream " + std::to_string(bStream));
    if (bEncoding > ENCODING_DEFLATE)
        return Refuse(sPlace + "unknown encoding " + std::to_string(bEncoding));
    if (cbLength > static_cast<std::uint32_t>(CB_RECORD_MAX))
        return Refuse(sPlace + "its length of " + std::to_string(cbLength) + " bytes is over the " +
                      std::to_string(CB_RECORD_MAX) + " a record may have");
    if (bKind != RECORD_DATA && (cbLength != 0 || cbStored != 0 || cbDistance != 0 || bEncoding != ENCODING_STORED))
        return Refuse(sPlace + "a record of this kind carries no bytes");
    // With cbLength already limited, this also keeps cbStored to at most CB_RECORD_MAX before the
    // buffer is allocated. A deflated record may be as long as its decoded bytes, but not longer.
    if ((bEncoding == ENCODING_STORED && (cbStored != cbLength || cbDistance != 0)) ||
        (bEncoding == ENCODING_DEFLATE && cbStored > cbLength))
        return Refuse(sPlace + "its stored length of " + std::to_string(cbStored) + " bytes does not fit its length of " +
                      std::to_string(cbLength));
    // Equal times are accepted; only a step back is refused.
    if (usTime < m_usLastTime)
        return Refuse(sPlace + "its time is before that of the record before it");
    std::vector<BYTE> vbStored(cbStored);
    if (!ReadExactly(vbStored.data(), cbStored, &cbGot))
        return Refuse(sPlace + "the file ends within the record's bytes (" + std::to_string(cbGot) + " of " +
                          std::to_string(cbStored) + ")",
                      true);
    if (GetLittleEndian(abHeader + 24, 4) != Crc32(vbStored.data(), vbStored.size()))
        return Refuse(sPlace + "its bytes do not match their checksum");
    const int iStream = bStream;
    if (bEncoding == ENCODING_STORED) {
        pEntry->vbBytes.swap(vbStored);
    } else {
        pEntry->vbBytes.assign(cbLength, 0);
        if (!Decode(vbStored.data(), cbStored, cbDistance, iStream, &pEntry->vbBytes)) {
            m_sError = sPlace + m_sError;
            return false;
        }
    }
    pEntry->kind = static_cast<RECORD_KIND>(bKind);
    // Undoes StreamOf: stream 2 is channel 0 (telemetry) and direction 1 (from the device).
    pEntry->channel = static_cast<CHANNEL>(iStream & 1);
    pEntry->direction = static_cast<DIRECTION>(iStream >> 1);
    pEntry->usTime = usTime;
    // Only after decoding, since a reference distance counts back from the stream's end as it was
    // before this record. The decoded bytes are kept, whichever encoding they came in.
    m_aHistory[iStream].Append(pEntry->vbBytes.data(), static_cast<int>(pEntry->vbBytes.size()));
    m_usLastTime = usTime;
    ++m_cRecords;
    return true;
}

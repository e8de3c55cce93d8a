// Turns the events of a relay into the bytes of a recording: the file header, and each record in
// turn. A camera frame is much like the one before it, so the device's telemetry bytes are deflated
// with the same place of the last reply of the same length as the dictionary.
#pragma once

#include "recording/format.h"
#include "recording/stream_history.h"
#include "recording/telemetry_framing.h"

#include <map>
#include <zlib.h>

std::vector<BYTE> EncodeFileHeader(const BYTE* pbDevice, std::int64_t tStarted);
// The checksum of the file's records (zlib's CRC-32).
std::uint32_t Crc32(const BYTE* pb, size_t cb);

class CRecordEncoder {
public:
    CRecordEncoder();
    ~CRecordEncoder();
    CRecordEncoder(const CRecordEncoder&) = delete;
    CRecordEncoder& operator=(const CRecordEncoder&) = delete;

    // Appends the record of the entry to pvbOut. Entries come in the order of the file.
    void Encode(const RECORD_ENTRY& entry, std::vector<BYTE>* pvbOut);

private:
    // How far back the earlier reply like the one these device bytes belong to begins; 0 for none.
    std::uint32_t ReferenceDistance(const BYTE* pb, int cb) const;
    // The deflated bytes into pvbOut with the dictionary pbDictionary (cb bytes, or null); false
    // when they are no smaller than the bytes themselves.
    bool Deflate(const BYTE* pb, int cb, const BYTE* pbDictionary, std::vector<BYTE>* pvbOut);
    void Track(const RECORD_ENTRY& entry);

    CStreamHistory m_aHistory[C_STREAMS];
    CTelemetryFraming m_framing;
    // Where the last whole telemetry reply of each length (in all) began in the device's stream.
    std::map<std::uint32_t, std::uint64_t> m_mapLastReplyStart;
    z_stream m_zs;
    bool m_bDeflating;
};

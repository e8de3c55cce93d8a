// Reads a recording record by record (docs/recording.md). Every length is checked against the
// limits before anything is read, each record's header and bytes against their checksums, and a
// deflated record must decode to exactly its stated length.
#pragma once

#include "recording/format.h"
#include "recording/stream_history.h"

#include <cstdio>
#include <string>
#include <zlib.h>

class CRecordingReader {
public:
    CRecordingReader();
    ~CRecordingReader();
    CRecordingReader(const CRecordingReader&) = delete;
    CRecordingReader& operator=(const CRecordingReader&) = delete;

    // Opens the file and reads its header; false, with Error() saying where and why, for a file
    // that cannot be read or is no KEVU recording of this format version.
    bool Open(const char* szPath);
    const RECORDING_HEADER& Header() const;
    // The next record into *pEntry; false at the end of the file or at a record that cannot be
    // read, which Error() then names (its number, its byte offset and the cause).
    bool Next(RECORD_ENTRY* pEntry);
    // Why the last Open or Next failed; empty at the clean end of a whole file.
    const std::string& Error() const;
    // True when the file ends within a record, as a recording whose writer was stopped short does:
    // every record before it is whole. A file that ends within its header is no recording.
    bool IsCut() const;
    // The records read so far.
    long RecordsRead() const;

private:
    // Reads exactly cb bytes; false, counting what did come in *pcbGot, at the end of the file.
    bool ReadExactly(BYTE* pb, size_t cb, size_t* pcbGot);
    bool Refuse(const std::string& sCause, bool bCut = false);
    bool Decode(const BYTE* pbStored, std::uint32_t cbStored, std::uint32_t cbDistance, int iStream,
                std::vector<BYTE>* pvbOut);

    std::FILE* m_pFile;
    RECORDING_HEADER m_header;
    std::string m_sError;
    bool m_bCut;
    long m_cRecords;
    std::uint64_t m_cbOffset;
    std::uint64_t m_usLastTime;
    CStreamHistory m_aHistory[C_STREAMS];
    z_stream m_zs;
    bool m_bInflating;
};

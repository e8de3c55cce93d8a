// The recording reader, fed any bytes as a file: it refuses what is not a whole recording with a
// cause, never reads past a stated length, and every record it hands back is within the limits.
#include "recording/reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#define FUZZ_CHECK(condition, message)                                                                      \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "fuzz_recording: %s\n", message);                                         \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace {

// The file each input is written to, one for the process.
std::string thePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    thePath = "/tmp/fuzz_recording_" + std::to_string(getpid()) + ".kevurec";
    std::atexit([] { std::remove(thePath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, size_t cbData)
{
    std::FILE* pFile = std::fopen(thePath.c_str(), "wb");
    if (pFile == nullptr)
        return 0;
    std::fwrite(pbData, 1, cbData, pFile);
    std::fclose(pFile);

    CRecordingReader reader;
    if (!reader.Open(thePath.c_str())) {
        FUZZ_CHECK(!reader.Error().empty(), "a refused file has a cause");
        return 0;
    }
    RECORD_ENTRY entry;
    long cRecords = 0;
    while (reader.Next(&entry)) {
        ++cRecords;
        FUZZ_CHECK(entry.vbBytes.size() <= static_cast<size_t>(CB_RECORD_MAX), "a record is at most 32768 bytes");
        FUZZ_CHECK(entry.kind == RECORD_DATA || entry.vbBytes.empty(), "only data records carry bytes");
        FUZZ_CHECK(static_cast<size_t>(cRecords) * CB_RECORD_HEADER + CB_FILE_HEADER <= cbData,
                   "no more records than the file has room for");
    }
    FUZZ_CHECK(cRecords == reader.RecordsRead(), "the records read are counted");
    FUZZ_CHECK(reader.IsCut() ? !reader.Error().empty() : true, "a cut file says where");
    return 0;
}

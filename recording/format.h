// The KEVU recording: every exchange a relay saw between programs and a device, in the order it
// saw them, as a file that is written as it goes. docs/recording.md describes the layout.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>
#include <vector>

// The file begins with these 8 bytes, then the format version.
const BYTE RECORDING_MAGIC[8] = {'K', 'E', 'V', 'U', 'R', 'E', 'C', 0x1A};
const std::uint32_t RECORDING_VERSION = 1;
// Magic, version (4), start time in seconds since 1970 (8), device address (4).
const int CB_FILE_HEADER = 24;
// Kind, stream, encoding, a zero byte, time (8), length, stored length, reference distance, the
// checksum of the stored bytes and that of the header's first 28 bytes (4 each).
const int CB_RECORD_HEADER = 32;
// The relay reads at most this many bytes at once, so that a whole piece fits deflate's window
// beside its reference.
const int CB_RECORD_MAX = 32768;

enum RECORD_KIND : BYTE {
    // A program connected to the relay's port and the relay to the device's.
    RECORD_OPEN = 1,
    // Bytes that went one way.
    RECORD_DATA = 2,
    // One side closed its end; the relay closed the same end on the other side.
    RECORD_CLOSE = 3,
    // The device did not take the relay's connection; the program's was closed.
    RECORD_REFUSED = 4,
};

enum CHANNEL : BYTE { CHANNEL_TELEMETRY = 0, CHANNEL_RCODE = 1 };
enum DIRECTION : BYTE { TO_DEVICE = 0, FROM_DEVICE = 1 };
// A record's stream byte: the channel in bit 0, the direction in bit 1.
const int C_STREAMS = 4;
inline int StreamOf(CHANNEL channel, DIRECTION direction) { return channel | (direction << 1); }

enum RECORD_ENCODING : BYTE {
    ENCODING_STORED = 0,
    // Raw deflate; with a reference distance d, the dictionary is the record's length in bytes of
    // its stream that begin d bytes before the record's own first byte.
    ENCODING_DEFLATE = 1,
};

struct RECORD_ENTRY {
    RECORD_KIND kind;
    CHANNEL channel;
    DIRECTION direction;
    // Microseconds since the recording began.
    std::uint64_t usTime;
    // The bytes of a data record, decoded.
    std::vector<BYTE> vbBytes;
};

// Where a recording was made, from its file header.
struct RECORDING_HEADER {
    std::uint32_t nVersion;
    std::int64_t tStarted;
    BYTE abDevice[4];
};

// Little-endian numbers in the file.
void PutLittleEndian(BYTE* pb, std::uint64_t n, int cb);
std::uint64_t GetLittleEndian(const BYTE* pb, int cb);

const char* ChannelName(CHANNEL channel);

// What one fuzz_device input means: the device's side of a run and the operations that the
// client runs against it. The device's replies draw on separate parts of the input (lengths,
// payloads, strings), so that a new reply length, say, does not shift the payload bytes. Layout;
// bytes past the end of the input read as 0, parts past it as empty:
//
//   byte 0        the KEVU_Connect flag, by its low two bits: 0, 1, 0x10000 or -1
//   bytes 1-3     telemetry budget: how many bytes the telemetry server sends on one connection
//                 before it closes it, little-endian (FF FF FF: no limit)
//   bytes 4-5     Rcode budget, the same for the Rcode interpreter (FF FF: no limit)
//   byte 6        the number of operations, then two bytes for each: code, parameter (only the
//                 first 16 run)
//   12 bytes      the telemetry greeting
//   1 byte n      then n reply lengths, 4 bytes each, little-endian, signed
//   2 bytes n     then n bytes of Rcode reply strings, separated by NUL
//   2 bytes n     then n bytes of client texts (variable names, commands), separated by NUL
//   the rest      payload bytes, taken in order by the replies that carry a payload; zeros after
#pragma once

#include <cstddef>
#include <string>
#include <vector>

const size_t NO_BUDGET = static_cast<size_t>(-1);
const size_t MAX_FUZZ_OPERATIONS = 16;

struct FuzzOperation {
    unsigned char bCode;
    unsigned char bParameter;
};

struct DeviceScript {
    int nConnectFlag;
    size_t cbTelemetryBudget;
    size_t cbRcodeBudget;
    std::vector<FuzzOperation> operations;
    std::string sGreeting;
    std::vector<int> vnLengths;
    std::vector<std::string> vsReplies;
    std::vector<std::string> vsTexts;
    std::string sPayload;
};

DeviceScript ParseDeviceScript(const unsigned char* pb, size_t cb);

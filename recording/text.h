// A recording as text, one line an event, for reading and for diffing two recordings:
//
//     12.345678 telemetry -> 1 24
//     12.346020 telemetry <- 31704 d47b0000100001050000... (crc32 5a0c3e71)
//     12.400101 rcode -> 20 "PRINT:%d:NL_Ticks\0"
//
// the time in seconds since the recording began, the channel, the direction (-> to the device,
// <- from it), the count of bytes and the bytes: telemetry in hexadecimal, Rcode as quoted text
// with C escapes. Long bytes are cut after a few dozen unless all are asked for; the checksum of
// them all stands after the cut, so that a diff still shows where they differ.
#pragma once

#include "recording/format.h"

#include <string>

std::string FormatRecordingHeader(const RECORDING_HEADER& header);
std::string FormatRecord(const RECORD_ENTRY& entry, bool bTimes, bool bAllBytes);

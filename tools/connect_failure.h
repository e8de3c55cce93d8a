// Why a device did not connect, asked of the C interface kevu.h, whose results name the cause, in
// a line a person can act on.
#pragma once

#include <string>

// After a connect to the device at the 4-byte address failed: connects again through kevu_open,
// the telemetry channel alone first and then, when bRcode, both, and gives the step that failed
// ("connect" for the telemetry channel, "version check" for the Rcode channel) and why.
void ExplainConnectFailure(const unsigned char* pbAddress, const char* szAddress, bool bRcode, std::string* psStep,
                           std::string* psWhy);
// The telemetry channel's failure (port 21001), from kevu_open's result.
std::string TelemetryConnectFailure(const char* szAddress, int code);
// The Rcode channel's failure (port 21002) and its version check; nVersion is what the interpreter
// reported.
std::string RcodeConnectFailure(const char* szAddress, int code, int nVersion);

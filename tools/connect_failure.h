// Why a channel to the device did not open, from the cause its connect recorded, in a line a
// person can act on.
#pragma once

#include "kevuh25.h"

#include <string>

// The telemetry channel (port 21001).
std::string TelemetryConnectFailure(const char* szAddress, CHANNEL_FAILURE eFailure);
// The Rcode channel (port 21002) and its version check; wVersion is what the interpreter reported.
std::string RcodeConnectFailure(const char* szAddress, CHANNEL_FAILURE eFailure, rcword wVersion);

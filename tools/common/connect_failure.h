// Opening a device for a tool through the C interface kevu.h, each channel connected once, and
// when it fails, why, from kevu_open's result, in a line a person can act on.
#pragma once

#include "kevu/kevu.h"

#include <string>

// Opens the device at the 4-byte address, its telemetry channel and then, when bRcode, its Rcode
// channel, every call of the handle given msTimeout as kevu_open_timeout takes it (0: the
// library's windows). On failure *ppDevice is null, *psStep is the step that failed ("connect"
// for the telemetry channel, "version check" for the Rcode channel) and *psWhy says why, naming
// the device by szAddress.
bool OpenDevice(const unsigned char* pbAddress, const char* szAddress, bool bRcode, int msTimeout,
                kevu_device** ppDevice, std::string* psStep, std::string* psWhy);
// The telemetry channel's failure (port 21001), from kevu_open's result.
std::string TelemetryConnectFailure(const char* szAddress, int code);
// The Rcode channel's failure (port 21002) and its version check; nVersion is what the interpreter
// reported.
std::string RcodeConnectFailure(const char* szAddress, int code, int nVersion);

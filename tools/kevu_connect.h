// Connecting kevu to the device through KEVU_Connect, with a message that names the failed step.
#pragma once

#include "platform/platform.h"

// Connects the telemetry channel, and the Rcode channel when asked; on failure both are closed
// and the step that failed is reported.
bool ConnectDevice(const BYTE* pbAddress, const char* szAddress, bool bRcode);

// The device's side of the telemetry protocol, for every server that speaks it (the simulated
// device, and kevu serve's front for programs): its greeting, its requests as they arrive, and its
// framed replies.
#pragma once

#include "protocol/protocol.h"
#include "simulator/device_server.h"

// "Nimbrel", NUL, 2, 60 (release 2.60), and the build number 1 in two bytes.
extern const BYTE DEVICE_GREETING[CB_GREETING];

// A request as it arrived at the device.
struct ARRIVED_REQUEST {
    BYTE bCommand;
    // The array number of TELEMETRY_ARRAY, when bArrayNumber says it came.
    BYTE bArray;
    bool bArrayNumber;
};

// The next request of the client; false when it has gone, has been idle too long or the server is
// stopping. The array number travels with its command; it is waited for a second if it lags.
bool ReceiveTelemetryRequest(CLIENT_LINK* pLink, ARRIVED_REQUEST* pRequest);
// The requests of the protocol, which count as the client's doing something.
bool IsKnownRequest(const ARRIVED_REQUEST& request);
// Puts the length in front of the cbPayload bytes that follow CB_REPLY_LENGTH bytes at pbReply,
// and sends both in one piece; false when the client is gone or idle too long.
bool SendTelemetryReply(CLIENT_LINK* pLink, BYTE* pbReply, int cbPayload);

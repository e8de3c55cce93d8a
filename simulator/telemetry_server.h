// The simulated device's telemetry server (port 21001): one-byte requests, and replies of a 4-byte
// length, least significant byte first, and the payload, each sent in one piece.
//
//     0x20        the 12-byte greeting, without a length: "Nimbrel", NUL, 2, 60 (release 2.60),
//                 and the build number 1 in two bytes
//     "$" (0x24)  the next camera frame, 31700 bytes
//     "#" (0x23)  the colour-detection map of the frame last taken, 6336 bytes
//     '"' (0x22)  the status block (see CDeviceState::ReadStatusBlock)
//     "6" (0x36)  followed by an array number: the values of that telemetry array, 2 bytes each;
//                 length 0 when no array carries the number, or the number does not follow
//                 within a second
//
// The camera needs a moment after a client connects and while it captures: the first of these
// three data requests of each connection, and every 8th after it, is answered with length 0 (not
// ready yet), so a client asks again. Any other byte is answered with length 0.
//
// When the device replays a recording, the recording answers first (see replay.h).
#pragma once

#include "simulator/device_server.h"

// Every request it knows restarts the client's idle time; other bytes do not.
void ServeTelemetryClient(CLIENT_LINK* pLink, CDeviceState* pState);

// Serving one program's connection to the front, on the connection's own thread: its requests
// read as the device reads them (see simulator/telemetry_requests.h, simulator/rcode_commands.h)
// and answered through the pump, each reply to this program alone.
#pragma once

#include "simulator/device_server.h"
#include "tools/serve/front_recording.h"
#include "tools/serve/device_pump.h"
#include "tools/serve/program_list.h"

// What every connection of the front shares.
struct FRONT_PLACE {
    CDevicePump* pPump;
    // How long a telemetry request, or an Rcode command, waits for its turn at the device: less
    // than a program's receive window, so that what it gets is the answer to the request it is
    // waiting for, never a late one.
    int msTelemetryWait;
    // How long an Rcode command that has begun waits for its replies.
    int msRcodeWait;
    // Where every exchange is recorded; null for nowhere.
    CFrontRecording* pRecording;
};

// Serves the telemetry port's requests until the program leaves, is idle too long or the front
// stops; its greetings each in their turn among the programs of its address.
void ServeProgramTelemetry(CLIENT_LINK* pLink, const std::shared_ptr<CProgram>& pProgram, CProgramList* pList,
                           const FRONT_PLACE& place);
// Serves the Rcode port's commands, one at a time, in the same way.
void ServeProgramRcode(CLIENT_LINK* pLink, CProgram* pProgram, const FRONT_PLACE& place);

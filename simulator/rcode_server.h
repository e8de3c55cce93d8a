// The simulated device's Rcode interpreter server (port 21002): NUL-terminated commands in, the
// NUL-terminated reply strings of each command out in one piece (see rcode_interpreter.h). A
// command longer than the interpreter's buffer is read to its NUL and refused; a command cut off
// by the client's leaving is dropped.
#pragma once

#include "simulator/device_server.h"

// Every whole command the device knows (see CDeviceState::ExecuteRcode) restarts the client's idle
// time; an unknown or empty command, a text without its NUL, or a longer one, does not.
void ServeRcodeClient(CLIENT_LINK* pLink, CDeviceState* pState);

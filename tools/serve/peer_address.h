// The address a connection comes from, as four dotted-decimal numbers; on the system's own
// sockets, which the platform layer does not stand in for.
#pragma once

#include <string>

// "?" when the system cannot tell.
std::string PeerAddress(unsigned int hSocket);

// The JSON texts of /api/info and /api/command, as the page reads them.
#pragma once

#include "tools/serve/device_pump.h"

#include <string>

// The device's address, the sizes of its pictures, the longest command, the watched variables'
// names and the colours of the map's channels.
std::string InfoJson(const PUMP_SETTINGS& settings);
// A command's replies, the replies dropped past the most one command keeps, and its problem.
std::string CommandJson(const COMMAND_RESULT& result);

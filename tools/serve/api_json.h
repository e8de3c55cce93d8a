// The JSON texts of /api/info, /api/programs and /api/command, as the page reads them.
#pragma once

#include "tools/serve/device_pump.h"
#include "tools/serve/program_summary.h"

#include <string>

// The device's address, the sizes of its pictures, the longest command, the watched variables'
// names and the colours of the map's channels.
std::string InfoJson(const PUMP_SETTINGS& settings);
// Whether kevu serve has a front for programs (fnPrograms is not empty), and the programs it lists:
// each one's address, since when it is connected (milliseconds since 1970, for the page to show in
// its own time) and its exchanges answered in the last second.
std::string ProgramsJson(const PROGRAMS_CALL& fnPrograms);
// A command's replies, the replies dropped past the most one command keeps, and its problem.
std::string CommandJson(const COMMAND_RESULT& result);

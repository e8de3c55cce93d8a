// The variable names of a telemetry array as a command line gives them: separated by ";".
#pragma once

#include <string>
#include <vector>

// Every name between the separators, without the blanks around it ("NL_Ticks; NL_Battery"),
// empty ones included, so that the caller can say which is wrong.
std::vector<std::string> SplitArrayNames(const std::string& sNames);
// A name that an array takes: 1 to KEVU_ARRAY_NAME_MAX characters.
bool IsArrayName(const std::string& sName);

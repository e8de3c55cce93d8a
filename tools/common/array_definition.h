// Declaring a telemetry array so that a refusal is told in the Rcode interpreter's own words:
// kevu_define_array sends the declaration's commands and does not read their answers.
#pragma once

#include "kevu/kevu.h"

#include <string>
#include <vector>

// Asks the interpreter after each name, declares array iArray over them, and asks after the
// array's variable, so that the interpreter has taken the declaration when this returns. False,
// and why in *psWhy (the interpreter's answer for a name it does not know, or for the array),
// when the array is not declared.
bool DefineArrayOfKnownNames(kevu_device* pDevice, int iArray, const std::string& sNames,
                             const std::vector<std::string>& vsNames, std::string* psWhy);

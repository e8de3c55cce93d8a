// Declaring a telemetry array so that a refusal is told in the Rcode interpreter's own words:
// kevu_define_array sends the declaration's commands and does not read their answers.
#pragma once

#include "kevu/kevu.h"

#include <string>
#include <vector>

// Asks the interpreter after each name, then declares array iArray over them. False, and why in
// *psWhy (the interpreter's answer for a name it does not know), when the array is not declared.
bool DefineArrayOfKnownNames(kevu_device* pDevice, int iArray, const std::string& sNames,
                             const std::vector<std::string>& vsNames, std::string* psWhy);
// After a read of the array failed: true, and the interpreter's words in *psWhy, when it says
// that it holds no such array.
bool ArrayRefused(kevu_device* pDevice, int iArray, std::string* psWhy);

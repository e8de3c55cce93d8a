// Declaring a telemetry array so that a refusal is told in the Rcode interpreter's own words: the
// declaration's commands are sent by the channel class, which throws their answers away.
#pragma once

#include "kevuh25.h"

#include <string>
#include <vector>

// Asks the interpreter after each name, then declares array iArray over them. False, and why in
// *psWhy (the interpreter's answer for a name it does not know), when the array is not declared.
bool DefineArrayOfKnownNames(CRcodeSocket* pRcode, int iArray, const std::string& sNames,
                             const std::vector<std::string>& vsNames, std::string* psWhy);
// After a read of the array failed: true, and the interpreter's words in *psWhy, when it says
// that it holds no such array.
bool ArrayRefused(CRcodeSocket* pRcode, int iArray, std::string* psWhy);

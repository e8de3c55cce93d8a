// Writing the few JSON texts the page reads.
#pragma once

#include <string>

// s as a JSON string, quotes included. Text from the device is bytes that are meant as UTF-8:
// each valid character is kept as it is, each byte that begins no valid character becomes U+FFFD
// (as a browser's decoder reads it), and control characters are written as \u escapes, so that any
// reply makes valid JSON that shows what the device said.
std::string JsonString(const std::string& s);

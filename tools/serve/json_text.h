// Writing the few JSON texts the page reads.
#pragma once

#include <string>

// s as a JSON string, quotes included; bytes that are not printable ASCII as \u escapes of their
// byte value, so that any reply from the device makes valid JSON.
std::string JsonString(const std::string& s);

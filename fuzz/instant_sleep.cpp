// The fuzzers' Sleep: it returns at once. The fuzzed device answers each request as soon as it
// arrives, so the library's pauses (500 ms after the Rcode connect, 10 ms between telemetry tries)
// would only slow every run down. The platform's own Sleep is compiled under another name for the
// fuzzers (see CMakeLists.txt); everything else of the platform is the one the library ships with.
#include "platform/platform.h"

void winapi::Sleep(DWORD) {}

// A device whose Rcode interpreter is too old for the library (NL_Version 250), for the tests of
// the command-line tools: it greets two telemetry connections (the first connect, and the one
// with which kevu tells the failed step) and answers one version query, then ends.
#include "tests/device_scripts.h"

#include <cstdio>

int main()
{
    const std::string sGreeting = Greeting(2, 60);
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(sGreeting), {Accept()}, GreetingScript(sGreeting)}));
    CScriptedPeer rcode(RCODE_PORT, VersionScript("250"));
    if (!telemetry.IsListening() || !rcode.IsListening()) {
        std::fprintf(stderr, "old_version_device: cannot listen at %s\n", TestAddressText().c_str());
        return 1;
    }
    std::printf("old_version_device: serves at %s\n", TestAddressText().c_str());
    std::fflush(stdout);
    const int msScript = 60000;
    const bool bServed = rcode.Finish(msScript) && telemetry.Finish(msScript);
    if (!bServed)
        std::fprintf(stderr, "old_version_device: %s%s\n", telemetry.Failure().c_str(), rcode.Failure().c_str());
    return bServed ? 0 : 1;
}

// Devices that the command-line tools cannot use, played exactly by the scripted peer, for the
// tests of what the tools then say. Each greets one telemetry connection, the tool's one connect
// of that channel, then ends: the tool tells why its Rcode channel failed from that connect alone.
//
//   scripted_device old-version      its Rcode interpreter reports NL_Version 250, once
//   scripted_device no-interpreter   nothing listens on the Rcode port
#include "tests/device_scripts.h"

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    const bool bOldVersion = argc == 2 && std::strcmp(argv[1], "old-version") == 0;
    if (!bOldVersion && !(argc == 2 && std::strcmp(argv[1], "no-interpreter") == 0)) {
        std::fprintf(stderr, "usage: scripted_device old-version|no-interpreter\n");
        return 2;
    }
    const std::string sGreeting = Greeting(2, 60);
    CScriptedPeer telemetry(TELEMETRY_PORT, GreetingScript(sGreeting));
    std::unique_ptr<CScriptedPeer> pRcode;
    if (bOldVersion)
        pRcode.reset(new CScriptedPeer(RCODE_PORT, VersionScript("250")));
    if (!telemetry.IsListening() || (pRcode && !pRcode->IsListening())) {
        std::fprintf(stderr, "scripted_device: cannot listen at %s\n", TestAddressText().c_str());
        return 1;
    }
    std::printf("scripted_device: serves at %s\n", TestAddressText().c_str());
    std::fflush(stdout);
    const int msScript = 60000;
    const bool bServed = (!pRcode || pRcode->Finish(msScript)) && telemetry.Finish(msScript);
    if (!bServed)
        std::fprintf(stderr, "scripted_device: %s%s\n", telemetry.Failure().c_str(),
                     pRcode ? pRcode->Failure().c_str() : "");
    return bServed ? 0 : 1;
}

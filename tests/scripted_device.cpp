// Devices that the command-line tools cannot use, played exactly by the scripted peer, for the
// tests of what the tools then say. Each greets one telemetry connection, the tool's one connect
// of that channel, then ends: the tool tells why its Rcode channel failed from that connect alone.
//
//   scripted_device old-version      its Rcode interpreter reports NL_Version 250, once
//   scripted_device no-interpreter   nothing listens on the Rcode port
//   scripted_device stalled          greets, tells NL_Version 260 once, then answers nothing more
//                                    until it is stopped; it says when each channel has done so
//   scripted_device late-answer      greets, tells NL_Version 260 once, then answers MOVE 10 with
//                                    its echo and DONE 4 s later, longer than a receive window
#include "tests/device_scripts.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A channel's script played up to its hold, the rest of the time left for the test.
const int MS_STALLED = 3600 * 1000;

// A command whose answer comes when the device has done it, longer than any receive window.
const int MS_LATE_ANSWER = 4000;

// Greets, tells its version, plays the rest of the Rcode channel's script, then holds both channels
// until stopped.
int Serve(const std::vector<PeerStep>& rcodeAfterVersion)
{
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(Greeting(2, 60)), {Hold()}}));
    CScriptedPeer rcode(RCODE_PORT, Joined({VersionScript("260"), rcodeAfterVersion, {Hold()}}));
    if (!telemetry.IsListening() || !rcode.IsListening()) {
        std::fprintf(stderr, "scripted_device: cannot listen at %s\n", TestAddressText().c_str());
        return 1;
    }
    std::printf("scripted_device: serves at %s\n", TestAddressText().c_str());
    std::fflush(stdout);
    if (telemetry.WaitForHold(MS_STALLED)) {
        std::printf("scripted_device: greeted the telemetry client; it answers nothing more there\n");
        std::fflush(stdout);
    }
    if (rcode.WaitForHold(MS_STALLED)) {
        std::printf("scripted_device: told the Rcode client its version; it answers nothing more there\n");
        std::fflush(stdout);
    }
    telemetry.Finish(MS_STALLED);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "stalled") == 0)
        return Serve({});
    if (argc == 2 && std::strcmp(argv[1], "late-answer") == 0)
        return Serve({Expect(Text("MOVE 10")), Pause(MS_LATE_ANSWER), Send(Text("MOVE 10\r\n") + Text("DONE\r\n"))});
    const bool bOldVersion = argc == 2 && std::strcmp(argv[1], "old-version") == 0;
    if (!bOldVersion && !(argc == 2 && std::strcmp(argv[1], "no-interpreter") == 0)) {
        std::fprintf(stderr, "usage: scripted_device old-version|no-interpreter|stalled|late-answer\n");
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

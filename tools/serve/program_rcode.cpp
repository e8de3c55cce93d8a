#include "tools/serve/program_links.h"

#include "simulator/rcode_commands.h"
#include "tools/serve/pump_call.h"

// The replies to one command: an array's declaration is answered by the front; every other
// command goes to the device's interpreter, and what it sends while carrying it out comes back,
// lines it sent of its own among them (those it sends between commands are thrown away by the
// pump, as a program's own library throws them away before each exchange). A command the device
// could not be asked, or not within a program's receive window, is withdrawn unsent and gets the
// interpreter's own refusal, its echo and "ERROR: " with the reason: a failed call that leaves the
// program's connection in step (a reply that never came would have its library give the
// connection up).
static std::string RepliesTo(const std::string& sCommand, CProgram* pProgram, const FRONT_PLACE& place)
{
    std::string sReplies;
    if (pProgram->Arrays().Declare(sCommand, place.pPump, place.msRcodeWait, &sReplies))
        return sReplies;
    COMMAND_RESULT result;
    if (!CommandOnPump(place.pPump, sCommand, place.msTelemetryWait, place.msRcodeWait, &result))
        result.sProblem = "the device did not answer in time";
    sReplies = result.sSent;
    if (sReplies.empty() && !result.sProblem.empty())
        AppendEchoAndRefusal(&sReplies, sCommand, "no answer from the device: " + result.sProblem);
    return sReplies;
}

void ServeProgramRcode(CLIENT_LINK* pLink, CProgram* pProgram, const FRONT_PLACE& place)
{
    CRcodeCommandSplitter splitter;
    char achIn[1024];
    int cbIn;
    bool bGone = false;
    while (!bGone && (cbIn = ReceiveFromClient(pLink, achIn, sizeof achIn)) > 0) {
        splitter.Take(achIn, cbIn, [&](const std::string& sCommand, bool bTooLong) {
            if (bGone)
                return;
            std::string sReplies;
            if (bTooLong) {
                RefuseLongCommand(&sReplies);
            } else {
                NoteRequest(pLink);
                // The device ignores an empty command.
                if (sCommand.find_first_not_of(" \t") == std::string::npos)
                    return;
                sReplies = RepliesTo(sCommand, pProgram, place);
            }
            if (!sReplies.empty() && !SendToLink(pLink, sReplies.data(), static_cast<int>(sReplies.size())))
                bGone = true;
            if (!bGone && place.pRecording != nullptr)
                place.pRecording->AddExchange(CHANNEL_RCODE, sCommand.c_str(), static_cast<int>(sCommand.size() + 1),
                                              sReplies.data(), static_cast<int>(sReplies.size()));
            pProgram->NoteExchange();
        });
    }
}

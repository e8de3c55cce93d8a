#include "simulator/rcode_server.h"

#include "simulator/device_state.h"
#include "simulator/rcode_interpreter.h"

#include <string>

void ServeRcodeClient(CLIENT_LINK* pLink, CDeviceState* pState)
{
    std::string sCommand;
    bool bTooLong = false;
    char achIn[1024];
    int cbIn;
    while ((cbIn = ReceiveFromClient(pLink, achIn, sizeof achIn)) > 0) {
        std::string sReplies;
        for (int i = 0; i < cbIn; ++i) {
            if (achIn[i] != '\0') {
                if (sCommand.size() < CCH_RCODE_COMMAND_MAX)
                    sCommand += achIn[i];
                else
                    bTooLong = true;
                continue;
            }
            if (bTooLong)
                RefuseLongCommand(&sReplies);
            else if (pState->ExecuteRcode(sCommand, &sReplies))
                NoteRequest(pLink);
            sCommand.clear();
            bTooLong = false;
        }
        if (!sReplies.empty() && !SendToLink(pLink, sReplies.data(), static_cast<int>(sReplies.size())))
            return;
    }
}

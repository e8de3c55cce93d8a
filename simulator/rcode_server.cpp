/*
 * Runs one client's command loop: each receive is cut into commands, whose replies gather in one
 * string that is sent before the next receive.
 */
#include "simulator/rcode_server.h"

#include "simulator/device_state.h"
#include "simulator/rcode_commands.h"

#include <string>

void ServeRcodeClient(CLIENT_LINK* pLink, CDeviceState* pState)
{
    // Lives outside the loop so that a command split over two receives is joined.
    CRcodeCommandSplitter splitter;
    char achIn[1024];
    int cbIn;
    while ((cbIn = ReceiveFromClient(pLink, achIn, sizeof achIn)) > 0) {
        std::string sReplies;
        splitter.Take(achIn, cbIn, [&](const std::string& sCommand, bool bTooLong) {
            if (bTooLong)
                RefuseLongCommand(&sReplies);
            else if (pState->ExecuteRcode(sCommand, &sReplies))
                NoteRequest(pLink);
        });
        if (!sReplies.empty() && !SendToLink(pLink, sReplies.data(), static_cast<int>(sReplies.size())))
            return;
    }
}

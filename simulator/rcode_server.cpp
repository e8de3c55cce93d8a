#include "simulator/rcode_server.h"

#include "simulator/device_state.h"
#include "simulator/rcode_interpreter.h"

#include <string>

void ServeRcodeClient(SOCKET hClient, CDeviceState* pState, const std::atomic<bool>* pbStop)
{
    std::string sCommand;
    bool bTooLong = false;
    char achIn[1024];
    int cbIn;
    while ((cbIn = ReceiveFromClient(hClient, achIn, sizeof achIn, pbStop)) > 0) {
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
            else
                sReplies += pState->ExecuteRcode(sCommand);
            sCommand.clear();
            bTooLong = false;
        }
        if (!sReplies.empty() && !SendToClient(hClient, sReplies.data(), static_cast<int>(sReplies.size()), pbStop))
            return;
    }
}

#include "tools/kevu_connect.h"

#include "VBKEVU/VBKEVU.h"
#include "kevuh25.h"
#include "tools/connect_failure.h"
#include "tools/kevu_verbs.h"

// KEVU_Connect tells only whether every channel asked for came up. The channel classes, asked to
// connect the same way, tell why not: kevu carries them for this alone.
bool ConnectDevice(const BYTE* pbAddress, const char* szAddress, bool bRcode)
{
    if (KEVU_Connect(pbAddress, bRcode ? 1 : 0))
        return true;
    KEVU_Disconnect();
    CTelemetrySocket telemetry;
    if (!telemetry.Connect(pbAddress)) {
        KevuFailure("connect", TelemetryConnectFailure(szAddress, telemetry.Failure()));
        return false;
    }
    CRcodeSocket rcode;
    rcword wVersion = 0;
    if (bRcode && !rcode.Connect(pbAddress, &wVersion)) {
        KevuFailure("version check", RcodeConnectFailure(szAddress, rcode.Failure(), wVersion));
        return false;
    }
    KevuFailure("connect", std::string("the device at ") + szAddress +
                               " did not connect through the library, and then did when asked why: try again");
    return false;
}

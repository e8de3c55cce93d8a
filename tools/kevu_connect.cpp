#include "tools/kevu_connect.h"

#include "VBKEVU/VBKEVU.h"
#include "tools/kevu_verbs.h"
#include "tools/report.h"

// KEVU_Connect tells only whether every channel asked for came up; when it fails with the Rcode
// channel, a second try with the telemetry channel alone tells which step it was.
bool ConnectDevice(const BYTE* pbAddress, const char* szAddress, bool bRcode)
{
    if (KEVU_Connect(pbAddress, bRcode ? 1 : 0))
        return true;
    KEVU_Disconnect();
    if (!bRcode || !KEVU_Connect(pbAddress, 0)) {
        KevuFailure("connect", NoTelemetryServerAt(szAddress));
        return false;
    }
    KEVU_Disconnect();
    KevuFailure("version check", NoRecentInterpreterAt(szAddress));
    return false;
}

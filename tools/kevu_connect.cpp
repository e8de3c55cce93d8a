#include "tools/kevu_connect.h"

#include "VBKEVU/VBKEVU.h"
#include "tools/connect_failure.h"
#include "tools/kevu_verbs.h"

#include <string>

// KEVU_Connect tells only whether every channel asked for came up; the C interface, asked to
// connect the same way, tells why not.
bool ConnectDevice(const BYTE* pbAddress, const char* szAddress, bool bRcode)
{
    if (KEVU_Connect(pbAddress, bRcode ? 1 : 0))
        return true;
    KEVU_Disconnect();
    std::string sStep, sWhy;
    ExplainConnectFailure(pbAddress, szAddress, bRcode, &sStep, &sWhy);
    KevuFailure(sStep.c_str(), sWhy);
    return false;
}

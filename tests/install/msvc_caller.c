/* Linked with Microsoft's kind of linker against the installed .lib files: it must import the nine
 * functions from VBKEVU.dll (by their fixed ordinals) and kevu_open from kevu.dll (by name). It is
 * only linked and its import table read, never run: it has no C runtime. */
#include "VBKEVU/VBKEVU.h"
#include "kevu/kevu.h"

int mainCRTStartup(void)
{
    unsigned char abAddress[4] = {127, 0, 0, 1};
    kevu_device* pDevice;
    static char szValue[256];
    static unsigned char abMap[6336];
    KEVU_Connect(abAddress, 0);
    KEVU_GetValue("NL_Version", szValue);
    KEVU_GetColorData(abMap);
    KEVU_RenderMergedColorDetect(abMap, 0);
    KEVU_GetLargeImage(0);
    KEVU_SendCommandString("");
    KEVU_ReceiveRcodeReply(szValue, 0);
    KEVU_PurgeReply();
    KEVU_Disconnect();
    return kevu_open("127.0.0.1", 0, &pDevice, 0);
}

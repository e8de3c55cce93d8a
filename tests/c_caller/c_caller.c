/* A C99 program that uses the library as any C caller would: through VBKEVU/VBKEVU.h alone,
 * linked against the shared library (on Windows, VBKEVU.dll's import library). It calls all nine
 * functions, so each declaration must compile as C, link and pass its arguments and 16-bit
 * result as the library takes them. Exits 0 when every result was as expected. */
#include "tests/c_caller/caller.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    unsigned char abAddress[4];
    unsigned char abMap[6336];
    char szValue[256];
    char abReply[4];

    if (argc != 2 || !ParseAddress(abAddress, argv[1])) {
        fprintf(stderr, "c_caller: usage: c_caller ADDRESS (a loopback address where nothing listens)\n");
        return 2;
    }

    Expect(KEVU_FALSE, KEVU_Connect(abAddress, 1), "KEVU_Connect where nothing listens");
    KEVU_Disconnect();
    /* With both channels closed nothing reaches the device; the picture fetches report their
     * closed channel as a failed precondition first where assertions are enabled. */
    Expect(KEVU_FALSE, KEVU_SendCommandString("PRINT:1:NL_Version"), "KEVU_SendCommandString, not connected");
    Expect(KEVU_FALSE, KEVU_GetValue("NL_Version", szValue), "KEVU_GetValue, not connected");
    KEVU_PurgeReply();
    Expect(KEVU_TRUE, KEVU_ReceiveRcodeReply(abReply, 0), "KEVU_ReceiveRcodeReply of 0 bytes");
    Expect(KEVU_FALSE, KEVU_GetColorData(abMap), "KEVU_GetColorData, not connected");
    Expect(KEVU_FALSE, KEVU_GetLargeImage(NULL), "KEVU_GetLargeImage, not connected");
    memset(abMap, 0, sizeof abMap);
    Expect(KEVU_TRUE, KEVU_RenderMergedColorDetect(abMap, NULL), "KEVU_RenderMergedColorDetect on no device context");
    return theFailures == 0 ? 0 : 1;
}

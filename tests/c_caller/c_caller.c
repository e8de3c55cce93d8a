/* A C99 program that uses the library as any C caller would: through VBKEVU/VBKEVU.h alone,
 * linked against the shared library (on Windows, VBKEVU.dll's import library). It calls all nine
 * functions, so each declaration must compile as C, link and pass its arguments and 16-bit
 * result as the library takes them. Exits 0 when every result was as expected. */
#include "VBKEVU/VBKEVU.h"

#include <stdio.h>
#include <string.h>

static const KEVU_BOOL KEVU_TRUE = -1;
static const KEVU_BOOL KEVU_FALSE = 0;

static int theFailures = 0;

static void Expect(KEVU_BOOL fExpected, KEVU_BOOL fGot, const char* szCall)
{
    if (fGot == fExpected)
        return;
    fprintf(stderr, "c_caller: %s returned %d, expected %d\n", szCall, fGot, fExpected);
    ++theFailures;
}

/* The device address as the library takes it: the four numbers in written order. */
static int ParseAddress(unsigned char* pbAddress, const char* szText)
{
    unsigned int anPart[4];
    char chExtra;
    int i;
    if (sscanf(szText, "%u.%u.%u.%u%c", &anPart[0], &anPart[1], &anPart[2], &anPart[3], &chExtra) != 4)
        return 0;
    for (i = 0; i < 4; ++i) {
        if (anPart[i] > 255)
            return 0;
        pbAddress[i] = (unsigned char)anPart[i];
    }
    return 1;
}

int main(int argc, char** argv)
{
    unsigned char abAddress[4];
    unsigned char abMap[6336];
    char szValue[256];
    char abReply[4];

    if (argc != 2 || !ParseAddress(abAddress, argv[1])) {
        fprintf(stderr, "usage: c_caller ADDRESS (a loopback address where nothing listens)\n");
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

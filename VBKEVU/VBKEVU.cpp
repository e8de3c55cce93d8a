// The library's exported interface: the two channels to the device, the nine exports and the
// drawing of bitmaps on the caller's device context.
#include "VBKEVU/VBKEVU_internal.h"

#include "VBKEVU/VBKEVU.h"

#include <cstring>

static const char theModuleName[] = "VBKEVU";

static const KEVU_BOOL VB_TRUE = -1;
static const KEVU_BOOL VB_FALSE = 0;

// Built in this order at load, closed; destroyed at unload after the Windows Sockets clean-up.
CTelemetrySocket theTelemetrySocket;
CRcodeSocket theRcodeSocket;

static KEVU_BOOL ToVbBool(bool b)
{
    return b ? VB_TRUE : VB_FALSE;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

// ---- Connection and commands ----

static const int CCH_VALUE = 256;
// A reply string of at most 254 characters and its NUL.
static const int CCH_REPLY_LINE = 255;

extern "C" KEVU_BOOL KEVUAPI KEVU_Connect(const unsigned char* pbAddress, int nConnectRcode)
{
    KEVU_ASSERT(!theTelemetrySocket.IsOpen());
    KEVU_ASSERT(!theRcodeSocket.IsOpen());
    // A program that connects again without disconnecting gets fresh channels.
    theTelemetrySocket.Close();
    theRcodeSocket.Close();

    // Visual Basic passes a null pointer for vbNullString.
    if (pbAddress == NULL || !theTelemetrySocket.Connect(pbAddress))
        return VB_FALSE;
    // A Visual Basic Boolean or Integer passed by value: only its low 16 bits are defined.
    if (static_cast<short>(nConnectRcode) == 0)
        return VB_TRUE;
    return ToVbBool(theRcodeSocket.Connect(pbAddress));
}

extern "C" void KEVUAPI KEVU_Disconnect(void)
{
    if (theTelemetrySocket.IsOpen())
        theTelemetrySocket.Close();
    if (theRcodeSocket.IsOpen())
        theRcodeSocket.Close();
    KEVU_ASSERT(!theTelemetrySocket.IsOpen());
    KEVU_ASSERT(!theRcodeSocket.IsOpen());
}

extern "C" KEVU_BOOL KEVUAPI KEVU_SendCommandString(const char* szCommand)
{
    if (szCommand == NULL || !theRcodeSocket.IsOpen())
        return VB_FALSE;
    return ToVbBool(theRcodeSocket.SendString(szCommand));
}

extern "C" void KEVUAPI KEVU_PurgeReply(void)
{
    if (theTelemetrySocket.IsOpen())
        theTelemetrySocket.Purge();
    if (theRcodeSocket.IsOpen())
        theRcodeSocket.Purge();
}

extern "C" KEVU_BOOL KEVUAPI KEVU_ReceiveRcodeReply(void* pb, int cb)
{
    if (pb == NULL && cb > 0)
        return VB_FALSE;
    return ToVbBool(theRcodeSocket.ReceiveExact(pb, cb));
}

extern "C" KEVU_BOOL KEVUAPI KEVU_GetValue(const char* szName, char* szValue)
{
    if (szName == NULL || szValue == NULL)
        return VB_FALSE;
    // The waiting input of both channels is thrown away first, as KEVU_PurgeReply does; the
    // Rcode channel's as the query begins.
    if (theTelemetrySocket.IsOpen())
        theTelemetrySocket.Purge();
    if (!theRcodeSocket.IsOpen() || !theRcodeSocket.QueryValue(szName, szValue, CCH_REPLY_LINE, false))
        return VB_FALSE;
    // The form of a fixed-length Visual Basic string: the value text, then spaces, no NUL.
    const char* pchReturn = strchr(szValue, '\r');
    const size_t ichPad = pchReturn != NULL ? static_cast<size_t>(pchReturn - szValue) : strlen(szValue);
    memset(szValue + ichPad, ' ', CCH_VALUE - ichPad);
    return VB_TRUE;
}

// ---- Drawing ----

// Draws a 24-bit bottom-up bitmap of cx by cy pixels, unscaled, at the origin of hdc; rows are
// 3 * cx bytes, which both widths in use keep a multiple of 4.
int DrawDib(HDC hdc, int cx, int cy, const BYTE* pbBits)
{
    BITMAPINFO bmi;
    memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    return SetDIBitsToDevice(hdc, 0, 0, cx, cy, 0, 0, 0, cy, pbBits, &bmi, DIB_RGB_COLORS);
}

extern "C" KEVU_BOOL KEVUAPI KEVU_GetColorData(unsigned char* pbMap)
{
    return ToVbBool(pbMap != NULL && theTelemetrySocket.GetColorData(pbMap));
}

extern "C" KEVU_BOOL KEVUAPI KEVU_RenderMergedColorDetect(const unsigned char* pbMap, HDC hdc)
{
    // Without a map there is nothing to draw: the one false result of this export.
    if (pbMap == NULL)
        return VB_FALSE;
    BYTE abBits[CB_COLOR_PICTURE];
    RenderMergedColorMap(pbMap, abBits);
    DrawDib(hdc, CX_COLOR_DATA, CY_COLOR_DATA, abBits);
    return VB_TRUE;
}

extern "C" KEVU_BOOL KEVUAPI KEVU_GetLargeImage(HDC hdc)
{
    BYTE abFrame[CB_LARGE_IMAGE];
    if (!theTelemetrySocket.GetLargeImage(abFrame))
        return VB_FALSE;
    BYTE abBitmap[CB_LARGE_IMAGE_BITMAP];
    DecodeLargeImage(abBitmap, abFrame);
    DrawDib(hdc, CX_LARGE_IMAGE, CY_LARGE_IMAGE, abBitmap);
    return VB_TRUE;
}

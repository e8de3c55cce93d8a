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
    if (!theRcodeSocket.IsOpen() || !theRcodeSocket.QueryValue(szName, szValue, CCH_REPLY_LINE))
        return VB_FALSE;
    // The form of a fixed-length Visual Basic string: the value text, then spaces, no NUL.
    const char* pchReturn = strchr(szValue, '\r');
    const size_t ichPad = pchReturn != NULL ? static_cast<size_t>(pchReturn - szValue) : strlen(szValue);
    memset(szValue + ichPad, ' ', CCH_VALUE - ichPad);
    return VB_TRUE;
}

// ---- Drawing ----

// Colours of the eight detection channels, as COLORREF (red in the low byte).
static const COLORREF theChannelColors[8] = {
    0x0000FF, 0x9251FF, 0x000000, 0x000000, 0xFF7287, 0x36FF97, 0x5879B4, 0x000000,
};

static const BYTE BACKGROUND_GREY = 0xC0;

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

// Paints the cells of channel iColor into the bitmap, the map's top-left cell at (x, y) counted
// from the picture's top; with bClear the 88 pixels of each row are first filled grey.
void RenderColorChannel(const BYTE* pbMap, int iColor, int x, int y, BYTE* pbBits, int cx, int cy, bool bClear)
{
    KEVU_ASSERT(iColor >= 0 && iColor < 8);
    const BYTE bMask = static_cast<BYTE>(1 << (iColor & 7));
    const COLORREF rgb = theChannelColors[iColor & 7];
    const BYTE abPixel[3] = {GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
    const long cbRow = 3L * cx;
    BYTE* pbTopRow = pbBits + 3L * (x + static_cast<long>(cx) * (cy - 1 - y));
    for (int r = 0; r < CY_COLOR_DATA; ++r) {
        // The bitmap is bottom-up: each map row lands one row nearer the start of the buffer.
        BYTE* pbRow = pbTopRow - cbRow * r;
        if (bClear)
            memset(pbRow, BACKGROUND_GREY, 3 * CX_COLOR_DATA);
        for (int c = 0; c < CX_COLOR_DATA; ++c)
            if (*pbMap++ & bMask)
                memcpy(pbRow + 3 * c, abPixel, 3);
    }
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
    // Painted from channel 7 down to 0, so each cell shows its lowest-numbered channel; the grey
    // fill of the first pass covers every byte, whatever the scratch memory held.
    BYTE abBits[CX_COLOR_DATA * CY_COLOR_DATA * 3];
    for (int iColor = 7; iColor >= 0; --iColor)
        RenderColorChannel(pbMap, iColor, 0, 0, abBits, CX_COLOR_DATA, CY_COLOR_DATA, iColor == 7);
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

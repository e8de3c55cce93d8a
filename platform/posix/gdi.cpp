// Memory device contexts for the stand-in: a device context holds the bitmap selected into it,
// and drawing writes that bitmap's pixels as Windows would. Handles are checked against the live
// ones, so a handle that is no device context draws nothing, as on Windows.
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

struct winapi::HGDIOBJ__ {
    int cx = 1;
    int cy = 1;
    bool bTopDown = false;
    int cBitsPerPixel = 24;
    int cbRow = 4;
    std::vector<BYTE> vbBits = std::vector<BYTE>(4);

    BYTE* PixelAt(int x, int y) // y counted from the top of the picture
    {
        const int iRow = bTopDown ? y : cy - 1 - y;
        return vbBits.data() + static_cast<size_t>(iRow) * cbRow + static_cast<size_t>(x) * (cBitsPerPixel / 8);
    }
};

struct HDC__ {
    HGDIOBJ__ bmDefault; // the 1 x 1 bitmap a new memory device context starts with
    HGDIOBJ__* pbmSelected = &bmDefault;
};

namespace {

std::mutex theLock;
std::set<HDC__*> theDcs;
std::set<winapi::HGDIOBJ__*> theBitmaps;

bool IsLiveDc(HDC hdc) { return theDcs.count(hdc) != 0; }

bool IsLiveBitmap(HDC__* pdc, winapi::HGDIOBJ__* pbm)
{
    return theBitmaps.count(pbm) != 0 || (pdc != nullptr && pbm == &pdc->bmDefault);
}

} // namespace

HDC winapi::CreateCompatibleDC(HDC)
{
    std::lock_guard<std::mutex> lock(theLock);
    HDC hdc = new HDC__;
    theDcs.insert(hdc);
    return hdc;
}

winapi::BOOL winapi::DeleteDC(HDC hdc)
{
    std::lock_guard<std::mutex> lock(theLock);
    if (!IsLiveDc(hdc))
        return FALSE;
    theDcs.erase(hdc);
    delete hdc;
    return TRUE;
}

winapi::HBITMAP winapi::CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE, DWORD)
{
    if (ppvBits != nullptr)
        *ppvBits = nullptr;
    const BITMAPINFOHEADER& bih = pbmi->bmiHeader;
    if (usage != DIB_RGB_COLORS || bih.biCompression != BI_RGB || (bih.biBitCount != 24 && bih.biBitCount != 32) ||
        bih.biWidth <= 0 || bih.biHeight == 0 || bih.biWidth > 65536 || bih.biHeight > 65536 || bih.biHeight < -65536)
        return nullptr;
    HGDIOBJ__* pbm = new HGDIOBJ__;
    pbm->cx = bih.biWidth;
    pbm->cy = bih.biHeight > 0 ? bih.biHeight : -bih.biHeight;
    pbm->bTopDown = bih.biHeight < 0;
    pbm->cBitsPerPixel = bih.biBitCount;
    pbm->cbRow = (pbm->cx * pbm->cBitsPerPixel + 31) / 32 * 4;
    pbm->vbBits.assign(static_cast<size_t>(pbm->cbRow) * pbm->cy, 0);
    std::lock_guard<std::mutex> lock(theLock);
    theBitmaps.insert(pbm);
    if (ppvBits != nullptr)
        *ppvBits = pbm->vbBits.data();
    return pbm;
}

winapi::HGDIOBJ winapi::SelectObject(HDC hdc, HGDIOBJ h)
{
    std::lock_guard<std::mutex> lock(theLock);
    if (!IsLiveDc(hdc) || !IsLiveBitmap(hdc, h))
        return nullptr;
    HGDIOBJ hPrevious = hdc->pbmSelected;
    hdc->pbmSelected = h;
    return hPrevious;
}

winapi::BOOL winapi::DeleteObject(HGDIOBJ ho)
{
    std::lock_guard<std::mutex> lock(theLock);
    if (theBitmaps.count(ho) == 0)
        return FALSE;
    // As on Windows, a bitmap still selected into a device context is not deleted.
    for (HDC__* pdc : theDcs)
        if (pdc->pbmSelected == ho)
            return FALSE;
    theBitmaps.erase(ho);
    delete ho;
    return TRUE;
}

winapi::COLORREF winapi::GetPixel(HDC hdc, int x, int y)
{
    std::lock_guard<std::mutex> lock(theLock);
    if (!IsLiveDc(hdc))
        return CLR_INVALID;
    HGDIOBJ__* pbm = hdc->pbmSelected;
    if (x < 0 || y < 0 || x >= pbm->cx || y >= pbm->cy)
        return CLR_INVALID;
    const BYTE* pb = pbm->PixelAt(x, y);
    return RGB(pb[2], pb[1], pb[0]);
}

winapi::BOOL winapi::GdiFlush() { return TRUE; }

int winapi::SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                              UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse)
{
    std::lock_guard<std::mutex> lock(theLock);
    if (!IsLiveDc(hdc) || lpvBits == nullptr || lpbmi == nullptr || ColorUse != DIB_RGB_COLORS)
        return 0;
    const BITMAPINFOHEADER& bih = lpbmi->bmiHeader;
    if (bih.biSize < sizeof(BITMAPINFOHEADER) || bih.biPlanes != 1 || bih.biBitCount != 24 ||
        bih.biCompression != BI_RGB || bih.biWidth <= 0 || bih.biHeight <= 0)
        return 0;
    HGDIOBJ__* pbm = hdc->pbmSelected;
    const int cbSrcRow = (bih.biWidth * 24 + 31) / 32 * 4;
    const BYTE* pbSrc = static_cast<const BYTE*>(lpvBits);
    const long cxDraw = static_cast<long>(w);
    const long cyDraw = static_cast<long>(h);
    // Scan lines of a bottom-up bitmap count from its bottom row; lpvBits holds cLines of them
    // from StartScan on, and ySrc too is measured from the bottom.
    for (long j = 0; j < cyDraw; ++j) {
        const long yOut = yDest + j;
        const long iScan = ySrc + (cyDraw - 1 - j);
        if (yOut < 0 || yOut >= pbm->cy || iScan < static_cast<long>(StartScan) ||
            iScan >= static_cast<long>(StartScan) + static_cast<long>(cLines) || iScan >= bih.biHeight)
            continue;
        const BYTE* pbRow = pbSrc + static_cast<size_t>(iScan - StartScan) * cbSrcRow;
        // The columns that lie inside both the source and the destination, copied as one run.
        const long iFirst = std::max({0L, -static_cast<long>(xDest), -static_cast<long>(xSrc)});
        const long iEnd = std::min({cxDraw, pbm->cx - static_cast<long>(xDest), bih.biWidth - static_cast<long>(xSrc)});
        if (iFirst >= iEnd)
            continue;
        BYTE* pbOut = pbm->PixelAt(static_cast<int>(xDest + iFirst), static_cast<int>(yOut));
        const BYTE* pbIn = pbRow + (xSrc + iFirst) * 3;
        if (pbm->cBitsPerPixel == 24) {
            std::memcpy(pbOut, pbIn, static_cast<size_t>(iEnd - iFirst) * 3);
        } else {
            for (long i = iFirst; i < iEnd; ++i, pbOut += 4, pbIn += 3)
                std::memcpy(pbOut, pbIn, 3);
        }
    }
    return static_cast<int>(cLines);
}

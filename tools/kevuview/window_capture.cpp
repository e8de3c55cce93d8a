/*
 * Copies a window's client area into a bitmap whose bits can be read directly, then writes those
 * bits out as a BMP file. The section is made in the file's own row order and padding, so the
 * pixels go out in one write without conversion. The header filled in for the section is also the
 * one saved.
 */
#include "tools/kevuview/window_capture.h"

#include "pictures/whole_file.h"

#include <cstdio>

namespace {

// A bottom-up 24-bit DIB section of cx by cy pixels, its rows padded to 4 bytes as in the file.
HBITMAP CreateCaptureBitmap(HDC hdc, int cx, int cy, BITMAPINFOHEADER* pHeader, void** ppvBits)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    // Each row is rounded up to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) / 4 *
    // 4 gives 16. WriteBmpFile relies on this size for both the file's length and the pixel write.
    bmi.bmiHeader.biSizeImage = static_cast<DWORD>((cx * 3 + 3) / 4 * 4 * cy);
    *pHeader = bmi.bmiHeader;
    return CreateDIBSection(hdc, &bmi, DIB_RGB_COLORS, ppvBits, NULL, 0);
}

bool WriteBmpFile(const char* szPath, const BITMAPINFOHEADER& header, const void* pvBits)
{
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + header.biSizeImage;
    WHOLE_FILE whole;
    int nErrno = 0;
    if (!OpenWholeFile(szPath, &whole, &nErrno))
        return false;
    // Stops at the first write that fails. The outcome goes to CloseWholeFile, which needs it to
    // keep or drop the file, and whose own failure also makes the save fail.
    const bool bWritten = std::fwrite(&file, sizeof file, 1, whole.pFile) == 1 &&
                          std::fwrite(&header, sizeof header, 1, whole.pFile) == 1 &&
                          std::fwrite(pvBits, header.biSizeImage, 1, whole.pFile) == 1;
    return CloseWholeFile(&whole, bWritten, &nErrno);
}

} // namespace

bool SaveClientArea(HWND hwnd, const char* szPath)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC hdcWindow = GetDC(hwnd);
    HDC hdcMemory = CreateCompatibleDC(hdcWindow);
    BITMAPINFOHEADER header;
    void* pvBits = NULL;
    HBITMAP hbm = CreateCaptureBitmap(hdcWindow, rc.right, rc.bottom, &header, &pvBits);
    bool bSaved = false;
    if (hdcMemory != NULL && hbm != NULL) {
        HGDIOBJ hbmOld = SelectObject(hdcMemory, hbm);
        // The window's DC is not clipped by its children, so this reads the two pictures too.
        if (BitBlt(hdcMemory, 0, 0, rc.right, rc.bottom, hdcWindow, 0, 0, SRCCOPY)) {
            // GDI may batch its drawing, so the copy must be finished before the bits are read
            // through pvBits.
            GdiFlush();
            bSaved = WriteBmpFile(szPath, header, pvBits);
        }
        // Deselected first, since DeleteObject fails on a bitmap that a device context still
        // holds.
        SelectObject(hdcMemory, hbmOld);
    }
    if (hbm != NULL)
        DeleteObject(hbm);
    if (hdcMemory != NULL)
        DeleteDC(hdcMemory);
    ReleaseDC(hwnd, hdcWindow);
    return bSaved;
}

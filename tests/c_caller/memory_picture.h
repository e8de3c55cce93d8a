/* The drawing surface of a C program without a window of its own (as a VBA UserForm has none): a
 * 24-bit bitmap selected into a memory device context, made and released with the calls a
 * Windows program uses. C99. */
#ifndef KEVU_TESTS_MEMORY_PICTURE_H
#define KEVU_TESTS_MEMORY_PICTURE_H

#include <windows.h>

#include <string.h>

/* A 24-bit bottom-up bitmap selected into a memory device context: its bits are laid out as in a
 * BMP file. */
typedef struct {
    HDC hdc;
    HBITMAP hBitmap;
    HGDIOBJ hOld;
    unsigned char* pbBits;
    int cx;
    int cy;
} MemoryPicture;

static inline int RowBytes(int cx)
{
    return (cx * 3 + 3) / 4 * 4;
}

static inline int OpenPicture(MemoryPicture* pPicture, int cx, int cy)
{
    BITMAPINFO info;
    void* pvBits = NULL;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    pPicture->cx = cx;
    pPicture->cy = cy;
    pPicture->hdc = CreateCompatibleDC(NULL);
    pPicture->hBitmap = CreateDIBSection(pPicture->hdc, &info, DIB_RGB_COLORS, &pvBits, NULL, 0);
    if (pPicture->hdc == NULL || pPicture->hBitmap == NULL)
        return 0;
    pPicture->pbBits = (unsigned char*)pvBits;
    pPicture->hOld = SelectObject(pPicture->hdc, pPicture->hBitmap);
    /* A grey that shows where nothing was drawn. */
    memset(pPicture->pbBits, 0x5A, (size_t)RowBytes(cx) * cy);
    return 1;
}

static inline void ClosePicture(MemoryPicture* pPicture)
{
    if (pPicture->hdc != NULL) {
        if (pPicture->hOld != NULL)
            SelectObject(pPicture->hdc, pPicture->hOld);
        DeleteDC(pPicture->hdc);
    }
    if (pPicture->hBitmap != NULL)
        DeleteObject(pPicture->hBitmap);
}

#endif

/*
 * Gives GDI a 24-bit bitmap in memory to draw on and copies the result out as an RGB_PICTURE.
 * Create must have succeeded before Dc is drawn on or Picture is called. The object owns the
 * device context and the bitmap and releases both at its end.
 */
#include "tools/memory_picture.h"

#include <cstring>

CMemoryPicture::CMemoryPicture() : m_hdc(NULL), m_hbm(NULL), m_hbmPrevious(NULL), m_pbBits(NULL), m_cx(0), m_cy(0)
{
}

CMemoryPicture::~CMemoryPicture()
{
    // GDI does not delete a bitmap while it is selected into a device context, so the previous one
    // is put back first. The tests let a Create that failed halfway be cleaned up too.
    if (m_hdc != NULL && m_hbmPrevious != NULL)
        SelectObject(m_hdc, m_hbmPrevious);
    if (m_hbm != NULL)
        DeleteObject(m_hbm);
    if (m_hdc != NULL)
        DeleteDC(m_hdc);
}

bool CMemoryPicture::Create(int cx, int cy)
{
    m_hdc = CreateCompatibleDC(NULL);
    if (m_hdc == NULL)
        return false;
    BITMAPINFO bmi;
    memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = -cy; // top-down: the first row in memory is the top of the picture
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pvBits = NULL;
    m_hbm = CreateDIBSection(m_hdc, &bmi, DIB_RGB_COLORS, &pvBits, NULL, 0);
    if (m_hbm == NULL || pvBits == NULL)
        return false;
    m_hbmPrevious = SelectObject(m_hdc, m_hbm);
    if (m_hbmPrevious == NULL)
        return false;
    m_pbBits = static_cast<const BYTE*>(pvBits);
    m_cx = cx;
    m_cy = cy;
    return true;
}

HDC CMemoryPicture::Dc() const
{
    return m_hdc;
}

RGB_PICTURE CMemoryPicture::Picture() const
{
    // GDI may hold drawing calls back in a batch; they must be carried out before the bits are
    // read directly.
    GdiFlush();
    // Rows of a DIB are padded to 4 bytes and hold blue, green, red.
    const int cbRow = (m_cx * 3 + 3) / 4 * 4;
    RGB_PICTURE picture = FilledPicture(m_cx, m_cy, 0, 0, 0);
    BYTE* pbOut = picture.vbRgb.data();
    // Each row is found from cbRow, which skips the padding: 5 pixels take 15 bytes, and cbRow is
    // 18 / 4 * 4 = 16.
    for (int y = 0; y < m_cy; ++y) {
        const BYTE* pbIn = m_pbBits + static_cast<size_t>(y) * cbRow;
        for (int x = 0; x < m_cx; ++x, pbIn += 3) {
            *pbOut++ = pbIn[2];
            *pbOut++ = pbIn[1];
            *pbOut++ = pbIn[0];
        }
    }
    return picture;
}

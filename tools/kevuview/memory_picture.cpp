/*
 * Holds a picture as a bitmap selected into a memory device context, so that a window can blit or
 * stretch from it. Create builds both and has to succeed before SetPixels or Dc is of use. The
 * bitmap stays selected for the object's life, and the destructor undoes the steps in reverse.
 */
#include "tools/kevuview/memory_picture.h"

#include <cstring>

CMemoryPicture::CMemoryPicture() : m_cx(0), m_cy(0), m_hdc(NULL), m_hbm(NULL), m_hbmPrevious(NULL)
{
}

CMemoryPicture::~CMemoryPicture()
{
    // A bitmap still selected into a device context cannot be deleted, so the first one goes back
    // in. Each handle is tested because Create may have stopped part way.
    if (m_hdc != NULL && m_hbmPrevious != NULL)
        SelectObject(m_hdc, m_hbmPrevious);
    if (m_hbm != NULL)
        DeleteObject(m_hbm);
    if (m_hdc != NULL)
        DeleteDC(m_hdc);
}

bool CMemoryPicture::Create(int cx, int cy)
{
    m_cx = cx;
    m_cy = cy;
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
    return m_hbmPrevious != NULL;
}

HDC CMemoryPicture::Dc() const
{
    return m_hdc;
}

void CMemoryPicture::SetPixels(const unsigned char* pbBottomUp)
{
    BITMAPINFO bmi;
    memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = m_cx;
    // The section itself is top-down, so GDI turns the rows over here: the first row in pbBottomUp
    // lands on row m_cy - 1.
    bmi.bmiHeader.biHeight = m_cy; // bottom-up, as the rows come
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(m_hdc, 0, 0, static_cast<DWORD>(m_cx), static_cast<DWORD>(m_cy), 0, 0, 0,
                      static_cast<UINT>(m_cy), pbBottomUp, &bmi, DIB_RGB_COLORS);
}

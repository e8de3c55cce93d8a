// Pictures of the C interface in the caller's layout, and PNG files of them.
#include "kevu/kevu.h"
#include "kevu/kevu_internal.h"

// The functions stay private to this file: another part of a program may have stb of its own.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

void BitmapToRgbInPlace(BYTE* pbPixels, int cx, int cy)
{
    // Row y and its mirror row swap places, each pixel's blue and red bytes swapping on the way.
    const long cbRow = 3L * cx;
    for (int y = 0; y < (cy + 1) / 2; ++y) {
        BYTE* pbTop = pbPixels + cbRow * y;
        BYTE* pbBottom = pbPixels + cbRow * (cy - 1 - y);
        for (long i = 0; i < cbRow; i += 3) {
            const BYTE abTop[3] = {pbTop[i], pbTop[i + 1], pbTop[i + 2]};
            pbTop[i] = pbBottom[i + 2];
            pbTop[i + 1] = pbBottom[i + 1];
            pbTop[i + 2] = pbBottom[i];
            if (pbBottom != pbTop) {
                pbBottom[i] = abTop[2];
                pbBottom[i + 1] = abTop[1];
                pbBottom[i + 2] = abTop[0];
            }
        }
    }
}

// Larger pictures are no camera's; the bound keeps the row size far from overflowing.
static const int CX_PICTURE_MAX = 8192;

extern "C" int KEVU_CALL kevu_save_png(const char* path, const unsigned char* pixels, int width, int height)
{
    if (path == NULL || pixels == NULL || width < 1 || height < 1 || width > CX_PICTURE_MAX || height > CX_PICTURE_MAX)
        return KEVU_ERROR_ARGUMENT;
    int cbPng = 0;
    unsigned char* pbPng = stbi_write_png_to_mem(pixels, 3 * width, width, height, 3, &cbPng);
    if (pbPng == NULL)
        return KEVU_ERROR_MEMORY;
    // Written here rather than by stb, so that a full disk or a failing close is a failure; the
    // flush is checked of its own, since not every C runtime's close reports a failed flush.
    // The first failure's errno is what the caller reads: the system's reason.
    FILE* pFile = fopen(path, "wb");
    bool bWritten = pFile != NULL && fwrite(pbPng, 1, static_cast<size_t>(cbPng), pFile) == static_cast<size_t>(cbPng) &&
                    fflush(pFile) == 0;
    int nErrno = errno;
    if (pFile != NULL && fclose(pFile) != 0 && bWritten) {
        bWritten = false;
        nErrno = errno;
    }
    free(pbPng);
    errno = nErrno;
    return bWritten ? KEVU_OK : KEVU_ERROR_FILE;
}

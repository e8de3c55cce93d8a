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

void BitmapToRgb(BYTE* pbRgb, const BYTE* pbBitmap, int cx, int cy)
{
    const long cbRow = 3L * cx;
    for (int y = 0; y < cy; ++y) {
        const BYTE* pbFrom = pbBitmap + cbRow * (cy - 1 - y);
        BYTE* pbTo = pbRgb + cbRow * y;
        for (long i = 0; i < cbRow; i += 3) {
            pbTo[i] = pbFrom[i + 2];
            pbTo[i + 1] = pbFrom[i + 1];
            pbTo[i + 2] = pbFrom[i];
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

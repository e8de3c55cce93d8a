// PNG files of the C interface's pictures.
#include "kevu/kevu.h"
#include "pictures/picture_encoder.h"

#include <cerrno>

// Larger pictures are no camera's; the bound keeps the row size far from overflowing.
static const int CX_PICTURE_MAX = 8192;

extern "C" int KEVU_CALL kevu_save_png(const char* path, const unsigned char* pixels, int width, int height)
{
    if (path == NULL || pixels == NULL || width < 1 || height < 1 || width > CX_PICTURE_MAX || height > CX_PICTURE_MAX)
        return KEVU_ERROR_ARGUMENT;
    const PICTURE_TO_ENCODE picture = {pixels, width, height, 3, FORMAT_PNG, 0};
    int nErrno = 0;
    if (SavePictureFile(picture, path, &nErrno))
        return KEVU_OK;
    // The first failure's errno is what the caller reads: the system's reason. Without one, the
    // encoder had no memory for its work.
    errno = nErrno;
    return nErrno != 0 ? KEVU_ERROR_FILE : KEVU_ERROR_MEMORY;
}

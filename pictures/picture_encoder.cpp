#include "pictures/picture_encoder.h"

#include "pictures/whole_file.h"

#include <cerrno>

// stb's functions stay private to this file: a program that links the kevu library may have stb
// of its own.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// A file's output, the system's reason of its first failure kept.
struct FILE_OUTPUT {
    FILE* pFile;
    int nErrno;
};

void KeepReason(FILE_OUTPUT* pOutput)
{
    if (pOutput->nErrno == 0)
        pOutput->nErrno = errno != 0 ? errno : EIO;
}

void WriteToFile(void* pvOutput, const void* pb, int cb)
{
    FILE_OUTPUT* pOutput = static_cast<FILE_OUTPUT*>(pvOutput);
    if (pOutput->nErrno != 0)
        return;
    if (std::fwrite(pb, 1, static_cast<size_t>(cb), pOutput->pFile) != static_cast<size_t>(cb))
        KeepReason(pOutput);
}

// Encodes into the output; false when it could not be encoded or written.
bool EncodeToFile(const PICTURE_TO_ENCODE& picture, FILE_OUTPUT* pOutput)
{
    errno = 0;
    const bool bEncoded = EncodePicture(picture, WriteToFile, pOutput);
    return bEncoded && pOutput->nErrno == 0;
}

struct SINK {
    PICTURE_SINK* pfnSink;
    void* pvSink;
};

void ToSink(void* pvSink, void* pb, int cb)
{
    const SINK* pSink = static_cast<const SINK*>(pvSink);
    pSink->pfnSink(pSink->pvSink, pb, cb);
}

} // namespace

bool EncodePicture(const PICTURE_TO_ENCODE& picture, PICTURE_SINK* pfnSink, void* pvSink)
{
    SINK sink = {pfnSink, pvSink};
    const void* pvPixels = picture.pbPixels;
    switch (picture.format) {
    case FORMAT_BMP:
        return stbi_write_bmp_to_func(ToSink, &sink, picture.cx, picture.cy, picture.cChannels, pvPixels) != 0;
    case FORMAT_JPEG:
        return stbi_write_jpg_to_func(ToSink, &sink, picture.cx, picture.cy, picture.cChannels, pvPixels,
                                      picture.nJpegQuality) != 0;
    default:
        return stbi_write_png_to_func(ToSink, &sink, picture.cx, picture.cy, picture.cChannels, pvPixels,
                                      picture.cx * picture.cChannels) != 0;
    }
}

bool WritePictureToFile(const PICTURE_TO_ENCODE& picture, FILE* pFile, int* pnErrno)
{
    FILE_OUTPUT output = {pFile, 0};
    bool bWritten = EncodeToFile(picture, &output);
    // The flush is checked of its own, since not every C runtime's close reports a failed flush.
    if (std::fflush(pFile) != 0) {
        KeepReason(&output);
        bWritten = false;
    }
    *pnErrno = output.nErrno;
    return bWritten;
}

bool SavePictureFile(const PICTURE_TO_ENCODE& picture, const char* szPath, int* pnErrno)
{
    *pnErrno = 0;
    WHOLE_FILE file;
    if (!OpenWholeFile(szPath, &file, pnErrno))
        return false;
    FILE_OUTPUT output = {file.pFile, 0};
    const bool bWritten = EncodeToFile(picture, &output);
    *pnErrno = output.nErrno;
    return CloseWholeFile(&file, bWritten, pnErrno);
}

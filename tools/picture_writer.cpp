#include "tools/picture_writer.h"

#include "tools/binary_output.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

const char STANDARD_OUTPUT_NAME[] = "-";

namespace {

const int JPEG_QUALITY = 90;

struct EXTENSION {
    const char* szExtension;
    PICTURE_FORMAT format;
};

const EXTENSION theExtensions[] = {
    {".png", FORMAT_PNG},
    {".bmp", FORMAT_BMP},
    {".jpg", FORMAT_JPEG},
    {".jpeg", FORMAT_JPEG},
};

// szEnd must be in lower case: only the characters of sz are folded, so a capital in szEnd would
// never match.
bool EndsWithInAnyCase(const char* sz, const char* szEnd)
{
    const size_t cch = std::strlen(sz);
    const size_t cchEnd = std::strlen(szEnd);
    if (cch < cchEnd)
        return false;
    for (size_t i = 0; i < cchEnd; ++i)
        if (std::tolower(static_cast<unsigned char>(sz[cch - cchEnd + i])) != szEnd[i])
            return false;
    return true;
}

// Where the encoder's bytes go; the first error of the system is kept.
struct OUTPUT {
    FILE* pFile;
    int nErrno;
};

void WriteBytes(void* pvOutput, void* pv, int cb)
{
    OUTPUT* pOutput = static_cast<OUTPUT*>(pvOutput);
    if (pOutput->nErrno == 0 && std::fwrite(pv, 1, static_cast<size_t>(cb), pOutput->pFile) != static_cast<size_t>(cb))
        pOutput->nErrno = errno != 0 ? errno : EIO;
}

bool Encode(PICTURE_FORMAT format, OUTPUT* pOutput, const RGB_PICTURE& picture)
{
    void* pvPixels = const_cast<BYTE*>(picture.vbRgb.data());
    switch (format) {
    case FORMAT_BMP:
        return stbi_write_bmp_to_func(WriteBytes, pOutput, picture.cx, picture.cy, 3, pvPixels) != 0;
    case FORMAT_JPEG:
        return stbi_write_jpg_to_func(WriteBytes, pOutput, picture.cx, picture.cy, 3, pvPixels, JPEG_QUALITY) != 0;
    default:
        return stbi_write_png_to_func(WriteBytes, pOutput, picture.cx, picture.cy, 3, pvPixels, 3 * picture.cx) != 0;
    }
}

} // namespace

bool PictureFormatOf(const char* szPath, PICTURE_FORMAT* pFormat)
{
    if (std::strcmp(szPath, STANDARD_OUTPUT_NAME) == 0) {
        *pFormat = FORMAT_PNG;
        return true;
    }
    for (const EXTENSION& extension : theExtensions)
        if (EndsWithInAnyCase(szPath, extension.szExtension)) {
            *pFormat = extension.format;
            return true;
        }
    return false;
}

std::string NumberedName(const std::string& sFile, long iPicture, long cPictures)
{
    if (cPictures == 1)
        return sFile;
    const size_t ichDot = sFile.find_last_of('.');
    const std::string sNumber = std::to_string(iPicture + 1);
    // With iPicture 6 and cPictures 12, "7" is one digit shorter than "12" and becomes "07".
    // iPicture must be below cPictures, or the subtraction of the sizes can wrap round.
    const std::string sPadded = std::string(std::to_string(cPictures).size() - sNumber.size(), '0') + sNumber;
    return sFile.substr(0, ichDot) + "-" + sPadded + sFile.substr(ichDot);
}

bool WritePicture(const char* szPath, const RGB_PICTURE& picture, std::string* psWhy)
{
    PICTURE_FORMAT format;
    if (!PictureFormatOf(szPath, &format)) {
        *psWhy = "not a name of a PNG, BMP or JPEG file";
        return false;
    }
    const bool bStandardOutput = std::strcmp(szPath, STANDARD_OUTPUT_NAME) == 0;
    errno = 0;
    OUTPUT output = {bStandardOutput ? stdout : std::fopen(szPath, "wb"), 0};
    if (output.pFile == nullptr) {
        *psWhy = std::strerror(errno);
        return false;
    }
    if (bStandardOutput)
        SetBinaryOutput(stdout);
    const bool bEncoded = Encode(format, &output, picture);
    if (std::fflush(output.pFile) != 0 && output.nErrno == 0)
        output.nErrno = errno != 0 ? errno : EIO;
    if (!bStandardOutput && std::fclose(output.pFile) != 0 && output.nErrno == 0)
        output.nErrno = errno != 0 ? errno : EIO;
    if (output.nErrno != 0) {
        *psWhy = std::strerror(output.nErrno);
        return false;
    }
    if (!bEncoded) {
        *psWhy = "the picture could not be encoded";
        return false;
    }
    return true;
}

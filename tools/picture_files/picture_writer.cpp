#include "tools/picture_files/picture_writer.h"

#include "tools/picture_files/binary_output.h"

#include <cctype>
#include <cstdio>
#include <cstring>

const char STANDARD_OUTPUT_NAME[] = "-";

namespace {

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
    const PICTURE_TO_ENCODE toEncode = {picture.vbRgb.data(), picture.cx, picture.cy, 3, format, JPEG_QUALITY_SAVED};
    int nErrno = 0;
    bool bWritten;
    if (std::strcmp(szPath, STANDARD_OUTPUT_NAME) == 0) {
        SetBinaryOutput(stdout);
        bWritten = WritePictureToFile(toEncode, stdout, &nErrno);
    } else {
        bWritten = SavePictureFile(toEncode, szPath, &nErrno);
    }
    if (!bWritten)
        *psWhy = nErrno != 0 ? std::strerror(nErrno) : "the picture could not be encoded";
    return bWritten;
}

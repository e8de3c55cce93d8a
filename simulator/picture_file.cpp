// Reading the picture file that the camera shows, with the cause of each refusal. The file's kind
// is looked at before it is opened: opening a FIFO waits for a writer, and a device never ends.
#include "simulator/picture.h"

#include "pictures/picture_reading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

// The decoder refuses a larger picture when it reads the size in the header, before it takes any
// memory for the pixels, and says "too large".
static_assert(CXY_PICTURE_FILE_MAX == PICTURE_READ_SIDE_MAX, "the decoder's limit is the camera's");

namespace {

const BYTE PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const BYTE JPEG_SIGNATURE[] = {0xFF, 0xD8, 0xFF};

bool BeginsWith(const BYTE* pb, size_t cb, const BYTE* pbSignature, size_t cbSignature)
{
    return cb >= cbSignature && std::memcmp(pb, pbSignature, cbSignature) == 0;
}

bool Refuse(PICTURE_FILE_STATUS* pStatus, PICTURE_FILE_FAULT fault)
{
    pStatus->fault = fault;
    return false;
}

// The file's first bytes, then its header and its pixels, each refused with its own cause.
bool Decode(FILE* pFile, PICTURE_PIXELS* ppRgba, PICTURE_FILE_STATUS* pStatus)
{
    BYTE abStart[sizeof PNG_SIGNATURE];
    const size_t cbStart = std::fread(abStart, 1, sizeof abStart, pFile);
    if (std::ferror(pFile)) {
        pStatus->nErrno = errno;
        return Refuse(pStatus, PICTURE_FILE_UNREADABLE);
    }
    if (!BeginsWith(abStart, cbStart, PNG_SIGNATURE, sizeof PNG_SIGNATURE) &&
        !BeginsWith(abStart, cbStart, JPEG_SIGNATURE, sizeof JPEG_SIGNATURE))
        return Refuse(pStatus, PICTURE_FILE_NOT_PICTURE);
    std::rewind(pFile);
    int cx = 0, cy = 0, cChannels = 0;
    BYTE* pbRgba = stbi_load_from_file(pFile, &cx, &cy, &cChannels, 4);
    if (pbRgba == nullptr) {
        pStatus->szReason = stbi_failure_reason();
        return Refuse(pStatus, std::strcmp(pStatus->szReason, "too large") == 0 ? PICTURE_FILE_TOO_LARGE
                                                                                : PICTURE_FILE_CORRUPT);
    }
    ppRgba->reset(pbRgba);
    pStatus->cx = cx;
    pStatus->cy = cy;
    return true;
}

} // namespace

void FREE_PICTURE_PIXELS::operator()(BYTE* pb) const
{
    stbi_image_free(pb);
}

bool ReadPictureFile(const char* szPath, PICTURE_PIXELS* ppRgba, PICTURE_FILE_STATUS* pStatus)
{
    *pStatus = PICTURE_FILE_STATUS();
    std::error_code error;
    pStatus->fileType = std::filesystem::status(szPath, error).type();
    if (pStatus->fileType == std::filesystem::file_type::not_found)
        return Refuse(pStatus, PICTURE_FILE_MISSING);
    // Unknown when the system would not say: then opening it tells.
    if (!error && pStatus->fileType != std::filesystem::file_type::regular)
        return Refuse(pStatus, PICTURE_FILE_NOT_REGULAR);
    FILE* pFile = std::fopen(szPath, "rb");
    if (pFile == nullptr) {
        pStatus->nErrno = errno;
        return Refuse(pStatus, PICTURE_FILE_UNREADABLE);
    }
    const bool bRead = Decode(pFile, ppRgba, pStatus);
    std::fclose(pFile);
    return bRead;
}

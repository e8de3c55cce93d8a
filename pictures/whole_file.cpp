#include "pictures/whole_file.h"

#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Names tried for the temporary file, camera.png.1.tmp to camera.png.1000.tmp: another save of the
// same file, in this process or another, or one that was killed part-way, may hold some.
const int CTEMPORARIES_MAX = 1000;
// Room for "." and a number up to CTEMPORARIES_MAX, ".tmp" and the NUL.
const size_t CCH_TEMPORARY_SUFFIX = 16;

int ReasonOfLastFailure() { return errno != 0 ? errno : EIO; }

} // namespace

bool OpenWholeFile(const char* szPath, WHOLE_FILE* pWhole, int* pnErrno)
{
    pWhole->szPath = szPath;
    pWhole->szTemporary = nullptr;
    pWhole->pFile = nullptr;
    errno = 0;
    // A device is written straight into, as it always was: renaming over it would put a plain file
    // in its place. A folder is refused at once.
    if (IsOtherThanPlainFile(szPath)) {
        pWhole->pFile = std::fopen(szPath, "wb");
        if (pWhole->pFile == nullptr)
            *pnErrno = ReasonOfLastFailure();
        return pWhole->pFile != nullptr;
    }
    const size_t cchTemporary = std::strlen(szPath) + CCH_TEMPORARY_SUFFIX;
    pWhole->szTemporary = static_cast<char*>(std::malloc(cchTemporary));
    if (pWhole->szTemporary == nullptr) {
        *pnErrno = ENOMEM;
        return false;
    }
    for (int iTemporary = 1; iTemporary <= CTEMPORARIES_MAX; ++iTemporary) {
        std::snprintf(pWhole->szTemporary, cchTemporary, "%s.%d.tmp", szPath, iTemporary);
        errno = 0;
        pWhole->pFile = OpenNewFile(pWhole->szTemporary);
        if (pWhole->pFile != nullptr)
            return true;
        if (errno != EEXIST)
            break;
    }
    *pnErrno = ReasonOfLastFailure();
    std::free(pWhole->szTemporary);
    pWhole->szTemporary = nullptr;
    return false;
}

bool CloseWholeFile(WHOLE_FILE* pWhole, bool bWritten, int* pnErrno)
{
    // The first failure's reason is the one told. The flush is checked of its own, since not every
    // C runtime's close reports a failed flush.
    int nReason = 0;
    errno = 0;
    if (bWritten && std::fflush(pWhole->pFile) != 0)
        nReason = ReasonOfLastFailure();
    if (std::fclose(pWhole->pFile) != 0 && nReason == 0)
        nReason = ReasonOfLastFailure();
    pWhole->pFile = nullptr;
    if (bWritten && nReason == 0 && pWhole->szTemporary != nullptr && !RenameOver(pWhole->szTemporary, pWhole->szPath))
        nReason = ReasonOfLastFailure();
    const bool bSaved = bWritten && nReason == 0;
    if (bWritten && !bSaved)
        *pnErrno = nReason;
    if (!bSaved && pWhole->szTemporary != nullptr)
        std::remove(pWhole->szTemporary);
    std::free(pWhole->szTemporary);
    pWhole->szTemporary = nullptr;
    return bSaved;
}

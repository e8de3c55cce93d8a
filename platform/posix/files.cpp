#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* OpenNewFile(const char* szPath)
{
    // Made as fopen makes a file: read and write for everyone the umask allows.
    const int fd = open(szPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE* pFile = fdopen(fd, "wb");
    if (pFile == nullptr) {
        const int nErrno = errno;
        close(fd);
        unlink(szPath);
        errno = nErrno;
    }
    return pFile;
}

bool IsOtherThanPlainFile(const char* szPath)
{
    struct stat status;
    return stat(szPath, &status) == 0 && !S_ISREG(status.st_mode);
}

// POSIX's rename replaces a file of the new name in one step.
bool RenameOver(const char* szFrom, const char* szTo) { return std::rename(szFrom, szTo) == 0; }

#include "platform/files.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

// The errno of a failed MoveFileEx, as the C runtime gives it for the same errors of its own calls.
int ErrnoOf(DWORD dwError)
{
    switch (dwError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

} // namespace

FILE* OpenNewFile(const char* szPath)
{
    const int fd = _open(szPath, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return NULL;
    FILE* pFile = _fdopen(fd, "wb");
    if (pFile == NULL) {
        const int nErrno = errno;
        _close(fd);
        _unlink(szPath);
        errno = nErrno;
    }
    return pFile;
}

// The C runtime's stat knows no device (NUL, or under Wine /dev/null); the handle's type does.
bool IsOtherThanPlainFile(const char* szPath)
{
    // No access asked: only what the name is. A folder opens with backup semantics.
    const HANDLE hFile = CreateFileA(szPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool bPlainFile = GetFileType(hFile) == FILE_TYPE_DISK &&
                            GetFileInformationByHandle(hFile, &information) &&
                            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(hFile);
    return !bPlainFile;
}

// The C runtime's rename fails when the new name is taken; MoveFileEx replaces that file.
bool RenameOver(const char* szFrom, const char* szTo)
{
    if (MoveFileExA(szFrom, szTo, MOVEFILE_REPLACE_EXISTING))
        return true;
    errno = ErrnoOf(GetLastError());
    return false;
}

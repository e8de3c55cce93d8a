// A file saved whole or not at all: written under a temporary name beside the file it is saved
// as and renamed over it once flushed and closed, so that a save that fails part-way (a full disk,
// say) leaves no file, and the file that was there before as it was. Every picture file the
// library and the tools save is written through it.
#pragma once

#include <cstdio>

struct WHOLE_FILE {
    const char* szPath;
    // The temporary file's name, allocated; NULL when the file is written in place.
    char* szTemporary;
    FILE* pFile;
};

// Opens pWhole->pFile to write the file at szPath: a new temporary file beside it (szPath with
// ".1.tmp" added, or the next number that is free), or the file itself when that is there but no
// plain file (a device such as /dev/stdout, a pipe), which is not replaced. False, *pnErrno the
// system's reason, when it cannot be opened; nothing is left open or made then.
bool OpenWholeFile(const char* szPath, WHOLE_FILE* pWhole, int* pnErrno);
// Closes the file. When bWritten (all of it was written), it is flushed, closed and put in its
// place, and true is returned; false, *pnErrno the system's reason, when one of those fails. When
// not bWritten, or on such a failure, the temporary file is removed. *pnErrno is left as it is
// when not bWritten.
bool CloseWholeFile(WHOLE_FILE* pWhole, bool bWritten, int* pnErrno);

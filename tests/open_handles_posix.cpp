#include "tests/open_handles.h"

#include <dirent.h>

// Every open descriptor is an entry of /proc/self/fd.
int CountOpenHandles()
{
    DIR* pDirectory = opendir("/proc/self/fd");
    if (pDirectory == nullptr)
        return -1;
    int cEntries = 0;
    while (const dirent* pEntry = readdir(pDirectory))
        if (pEntry->d_name[0] != '.')
            ++cEntries;
    closedir(pDirectory);
    // The listing's own descriptor is one of them.
    return cEntries - 1;
}

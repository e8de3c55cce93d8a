#include "tools/picture_files/binary_output.h"

#include <unistd.h>

// Text and bytes are the same on this system.
void SetBinaryOutput(FILE*)
{
}

bool IsTerminal(FILE* pFile)
{
    return isatty(fileno(pFile)) != 0;
}

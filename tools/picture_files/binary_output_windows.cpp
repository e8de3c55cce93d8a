/*
 * Sets and queries the descriptor beneath a stream.
 */
#include "tools/picture_files/binary_output.h"

#include <fcntl.h>
#include <io.h>

void SetBinaryOutput(FILE* pFile)
{
    // Text already buffered goes out under the old mode.
    std::fflush(pFile);
    _setmode(_fileno(pFile), _O_BINARY);
}

bool IsTerminal(FILE* pFile)
{
    return _isatty(_fileno(pFile)) != 0;
}

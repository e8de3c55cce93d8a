#include "tools/kevu/line_input.h"

#include <cstdio>

bool ReadPlainLine(std::string* psLine)
{
    psLine->clear();
    char achChunk[512];
    while (std::fgets(achChunk, sizeof achChunk, stdin) != nullptr) {
        *psLine += achChunk;
        if (psLine->back() == '\n')
            break;
    }
    if (psLine->empty())
        return false;
    psLine->erase(psLine->find_last_not_of("\r\n") + 1);
    return true;
}

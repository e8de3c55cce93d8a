// Calls of a kevu.h handle as the tests of its healing make them.
#pragma once

#include "kevu/kevu.h"

#include <string>

// A raw block's call on the handle: its result, and whether it brought this block.
inline int RawBlock(kevu_device* p, const std::string& sExpected, bool* pbSame)
{
    unsigned char ab[KEVU_RAW_BLOCK_BYTES];
    int cb = 0;
    const int nResult = kevu_raw_block(p, ab, &cb);
    *pbSame = cb == static_cast<int>(sExpected.size()) && std::string(reinterpret_cast<char*>(ab), cb) == sExpected;
    return nResult;
}

// Built with SSE2 floating point (bench/CMakeLists.txt): where the library's 32-bit build does its
// double-precision arithmetic on the x87 unit, this is the same source as a compiler would build
// it today for any processor that runs the 32-bit Windows the library is for.
#include "bench/plain_convert_sse2.h"

#include "kevuh25/frame_pixel.h"

void ConvertYuvToBgrSse2(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU)
{
    ConvertInDoublePrecision(pbBitmap, pbY, pbV, pbU);
}

// The operations on one camera frame that the benchmarks time, and the comparisons printed from
// their times: shared by the Google Benchmark driver (native) and the plain timing loop (win32
// under Wine), so that both measure the same code.
#pragma once

enum FRAME_OPERATION {
    OP_COPY,           // memcpy of the decode's bytes: the 31700-byte packet into the 76032-byte bitmap
    OP_DECODE,         // DecodeLargeImage: the vector path where the processor has SSSE3
    OP_DECODE_SCALAR,  // the path for processors without SSSE3
    OP_DECODE_PLAIN,   // UnpackPlane three times, then ConvertYuvToBgr: double precision per pixel
    C_FRAME_OPERATIONS
};

const char* FrameOperationName(int iOperation);
// Encodes the packet that every decode reads, a picture of the simulated device's scene.
void PrepareFrameOperations();
void RunFrameOperation(int iOperation);
// The ratios and whether the targets are met, from the seconds per run of each operation (0 for
// one that did not run).
void PrintFrameComparisons(const double* adSeconds);

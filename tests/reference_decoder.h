// A plain decoder of the camera frame packet that the tests and the fuzzers compare the library's
// pictures with.
// It works pixel by pixel straight from the packet's definition (each 5-bit sample found by its bit
// position in the plane, the colours in double precision) and shares nothing with the library's
// decoder, however that one is made fast.
#pragma once

#include <cstddef>

const size_t CB_REFERENCE_FRAME = 31700;
const int CX_REFERENCE_PICTURE = 176;
const int CY_REFERENCE_PICTURE = 144;
const size_t CB_REFERENCE_BITMAP = CX_REFERENCE_PICTURE * CY_REFERENCE_PICTURE * 3;

const size_t OFFSET_REFERENCE_Y = 20;
const size_t OFFSET_REFERENCE_U = 15860;
const size_t OFFSET_REFERENCE_V = 23780;
const size_t CB_REFERENCE_Y_PLANE = 15840;
const size_t CB_REFERENCE_CHROMA_PLANE = 7920;

// Sample iSample (0-based, in row order) of a packed plane: 5 bits, not yet scaled.
unsigned ReferenceSample(const unsigned char* pbPlane, size_t iSample);

// The colour of a pixel from its three 5-bit samples, as blue, green, red: pbBgr[0..2].
void ReferencePixel(unsigned nY, unsigned nU, unsigned nV, unsigned char* pbBgr);

// The picture of a 31700-byte packet as a 76032-byte bottom-up 24-bit bitmap (blue, green, red),
// every pixel in its decoded colour.
void ReferenceColours(unsigned char* pbBitmap, const unsigned char* pbFrame);

// The same, with the 16 leftmost pixels of the bottom row black, as the library delivers it.
void ReferenceDecode(unsigned char* pbBitmap, const unsigned char* pbFrame);

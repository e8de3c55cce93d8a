// Fuzzes the camera frame decoder: any 31700 bytes decode, every byte of the bitmap is written,
// the 16 leftmost pixels of the bottom row are black, and the picture is the reference decoder's.
// The planes are unpacked and converted on their own too, against the same reference. Every
// buffer is allocated at exactly its stated size, so AddressSanitizer sees a byte read or written
// past it.
#include "kevuh25.h"

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_decoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const size_t CB_Y_PLANE = 15840;
const size_t CB_CHROMA_PLANE = 7920;
const size_t CB_SAMPLE_PLANE = CX_REFERENCE_PICTURE * CY_REFERENCE_PICTURE;

std::vector<BYTE> Plane(const std::vector<BYTE>& vbFrame, size_t ibPlane, size_t cbPlane)
{
    return std::vector<BYTE>(vbFrame.begin() + static_cast<std::ptrdiff_t>(ibPlane),
                             vbFrame.begin() + static_cast<std::ptrdiff_t>(ibPlane + cbPlane));
}

// Unpacks one plane and checks every sample byte; returns the library's sample plane.
std::vector<BYTE> CheckUnpackPlane(const std::vector<BYTE>& vbPlane, bool bDouble)
{
    std::vector<BYTE> vbSamples(CB_SAMPLE_PLANE);
    UnpackPlane(vbSamples.data(), vbPlane.data(), bDouble);
    for (size_t i = 0; i < CB_SAMPLE_PLANE; ++i) {
        const size_t iSample = bDouble ? i / 2 : i;
        FUZZ_CHECK(vbSamples[i] == ReferenceSample(vbPlane.data(), iSample) * 8,
                   "UnpackPlane writes each 5-bit sample times 8, twice over for a colour plane");
    }
    return vbSamples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, size_t cbData)
{
    // A shorter input is the start of a packet whose rest is zero.
    std::vector<BYTE> vbFrame(CB_REFERENCE_FRAME, 0);
    std::memcpy(vbFrame.data(), pbData, cbData < CB_REFERENCE_FRAME ? cbData : CB_REFERENCE_FRAME);

    // Two bitmaps filled differently beforehand decode alike only if every byte is written.
    std::vector<BYTE> vbFirst(CB_REFERENCE_BITMAP, 0x5A);
    std::vector<BYTE> vbSecond(CB_REFERENCE_BITMAP, 0xA5);
    DecodeLargeImage(vbFirst.data(), vbFrame.data());
    DecodeLargeImage(vbSecond.data(), vbFrame.data());
    FUZZ_CHECK(vbFirst == vbSecond, "DecodeLargeImage writes every byte of the bitmap");
    for (size_t i = 0; i < 48; ++i)
        FUZZ_CHECK(vbFirst[i] == 0, "bitmap bytes 0 to 47 are 0 after every decode");

    std::vector<BYTE> vbReference(CB_REFERENCE_BITMAP);
    ReferenceDecode(vbReference.data(), vbFrame.data());
    FUZZ_CHECK(vbFirst == vbReference, "DecodeLargeImage gives the reference decoder's picture");

    const std::vector<BYTE> vbY = CheckUnpackPlane(Plane(vbFrame, OFFSET_REFERENCE_Y, CB_Y_PLANE), false);
    const std::vector<BYTE> vbU = CheckUnpackPlane(Plane(vbFrame, OFFSET_REFERENCE_U, CB_CHROMA_PLANE), true);
    const std::vector<BYTE> vbV = CheckUnpackPlane(Plane(vbFrame, OFFSET_REFERENCE_V, CB_CHROMA_PLANE), true);
    std::vector<BYTE> vbConverted(CB_REFERENCE_BITMAP);
    ConvertYuvToBgr(vbConverted.data(), vbY.data(), vbV.data(), vbU.data());
    ReferenceColours(vbReference.data(), vbFrame.data());
    FUZZ_CHECK(vbConverted == vbReference, "ConvertYuvToBgr gives the reference colours of every pixel");
    return 0;
}

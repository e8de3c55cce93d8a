// Fuzzes the camera frame decoder: any 31700 bytes decode, every byte of the bitmap is written,
// the 16 leftmost pixels of the bottom row are black, and the picture is the reference decoder's;
// so on each of the decoder's paths that the processor can take, and for the planes unpacked and
// converted step by step. Every buffer is allocated at exactly its stated size, so that
// AddressSanitizer sees a byte read or written past it.
#include "kevuh25.h"
#include "kevuh25/frame_plain.h"

#include "fuzz/fuzz_check.h"
#include "tests/reference_decoder.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t CB_SAMPLES = CX_REFERENCE_PICTURE * CY_REFERENCE_PICTURE;

// Two bitmaps filled differently beforehand decode alike only if every byte is written.
void CheckDecoderPath(const char* szName, PFNDECODELARGEIMAGE pfnDecode, const std::vector<BYTE>& vbFrame,
                      const std::vector<BYTE>& vbReference)
{
    std::vector<BYTE> vbFirst(CB_REFERENCE_BITMAP, 0x5A);
    std::vector<BYTE> vbSecond(CB_REFERENCE_BITMAP, 0xA5);
    pfnDecode(vbFirst.data(), vbFrame.data());
    pfnDecode(vbSecond.data(), vbFrame.data());
    const std::string sName = szName;
    FUZZ_CHECK(vbFirst == vbSecond, (sName + " writes every byte of the bitmap").c_str());
    for (size_t i = 0; i < 48; ++i)
        FUZZ_CHECK(vbFirst[i] == 0, (sName + ": bitmap bytes 0 to 47 are 0 after every decode").c_str());
    FUZZ_CHECK(vbFirst == vbReference, (sName + " gives the reference decoder's picture").c_str());
}

std::vector<BYTE> Plane(const std::vector<BYTE>& vbFrame, size_t ibPlane, size_t cbPlane)
{
    return std::vector<BYTE>(vbFrame.begin() + static_cast<std::ptrdiff_t>(ibPlane),
                             vbFrame.begin() + static_cast<std::ptrdiff_t>(ibPlane + cbPlane));
}

// Unpacks one plane and checks every sample byte; returns the library's sample plane.
std::vector<BYTE> CheckUnpackPlane(const std::vector<BYTE>& vbPlane, bool bDouble)
{
    std::vector<BYTE> vbSamples(CB_SAMPLES);
    UnpackPlane(vbSamples.data(), vbPlane.data(), bDouble);
    for (size_t i = 0; i < CB_SAMPLES; ++i) {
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

    std::vector<BYTE> vbReference(CB_REFERENCE_BITMAP);
    ReferenceDecode(vbReference.data(), vbFrame.data());
    CheckDecoderPath("DecodeLargeImage", DecodeLargeImage, vbFrame, vbReference);
    for (const DECODE_PATH& path : theDecodePaths)
        if (path.pfnAvailable())
            CheckDecoderPath(path.szName, path.pfnDecode, vbFrame, vbReference);

    const std::vector<BYTE> vbY = CheckUnpackPlane(Plane(vbFrame, OFFSET_REFERENCE_Y, CB_REFERENCE_Y_PLANE), false);
    const std::vector<BYTE> vbU = CheckUnpackPlane(Plane(vbFrame, OFFSET_REFERENCE_U, CB_REFERENCE_CHROMA_PLANE), true);
    const std::vector<BYTE> vbV = CheckUnpackPlane(Plane(vbFrame, OFFSET_REFERENCE_V, CB_REFERENCE_CHROMA_PLANE), true);
    std::vector<BYTE> vbConverted(CB_REFERENCE_BITMAP);
    ConvertYuvToBgr(vbConverted.data(), vbY.data(), vbV.data(), vbU.data());
    ReferenceColours(vbReference.data(), vbFrame.data());
    FUZZ_CHECK(vbConverted == vbReference, "ConvertYuvToBgr gives the reference colours of every pixel");
    return 0;
}

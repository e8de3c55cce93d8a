// The camera frame decoder's AVX2 path, built with AVX2 enabled and run only where the processor
// and the system have it: kevuh25/frame_vector.h on vectors of two 16-byte lanes, two rows at a
// time (16 pixels of a row in the lower lane, the same 16 of the next row in the upper one).
#include "kevuh25/frame_vector.h"

#include <immintrin.h>

namespace {

struct CVector {
    static const int C_LANES = 2;

    static CVector Table(const void* pv) { return {_mm256_load_si256(static_cast<const __m256i*>(pv))}; }
    static CVector Lanes(const BYTE* pb, int cbApart)
    {
        const __m128i xLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
        const __m128i xHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + cbApart));
        return {_mm256_inserti128_si256(_mm256_castsi128_si256(xLow), xHigh, 1)};
    }

    __m256i x;
};

inline void StoreLanes(BYTE* pb, int cbApart, CVector a)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pb), _mm256_castsi256_si128(a.x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pb + cbApart), _mm256_extracti128_si256(a.x, 1));
}

inline CVector ShuffleBytes(CVector a, CVector b) { return {_mm256_shuffle_epi8(a.x, b.x)}; }
inline CVector AddWords(CVector a, CVector b) { return {_mm256_add_epi16(a.x, b.x)}; }
inline CVector SubWords(CVector a, CVector b) { return {_mm256_sub_epi16(a.x, b.x)}; }
inline CVector MultiplyWords(CVector a, CVector b) { return {_mm256_mullo_epi16(a.x, b.x)}; }
inline CVector MultiplyHighWords(CVector a, CVector b) { return {_mm256_mulhi_epi16(a.x, b.x)}; }
inline CVector MultiplyHighUnsignedWords(CVector a, CVector b) { return {_mm256_mulhi_epu16(a.x, b.x)}; }
inline CVector ShiftLeftWords(CVector a, int n) { return {_mm256_slli_epi16(a.x, n)}; }
inline CVector ShiftRightSignedWords(CVector a, int n) { return {_mm256_srai_epi16(a.x, n)}; }
inline CVector And(CVector a, CVector b) { return {_mm256_and_si256(a.x, b.x)}; }
inline CVector Or(CVector a, CVector b) { return {_mm256_or_si256(a.x, b.x)}; }
inline CVector Xor(CVector a, CVector b) { return {_mm256_xor_si256(a.x, b.x)}; }
inline CVector PackWordsToBytes(CVector a, CVector b) { return {_mm256_packus_epi16(a.x, b.x)}; }

}  // namespace

void DecodeLargeImageAvx2(BYTE* pbBitmap, const BYTE* pbFrame)
{
    DecodeLargeImageVectors<CVector>(pbBitmap, pbFrame);
}

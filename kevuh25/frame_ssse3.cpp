// The camera frame decoder's SSSE3 path, built with SSSE3 enabled and run only where the processor
// has it: kevuh25/frame_vector.h on vectors of one 16-byte lane, one step of 16 pixels at a time.
#include "kevuh25/frame_vector.h"

#include <tmmintrin.h>

namespace {

struct CVector {
    static const int C_LANES = 1;

    static CVector Table(const void* pv) { return {_mm_load_si128(static_cast<const __m128i*>(pv))}; }
    static CVector Lanes(const BYTE* pb, int) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(pb))}; }

    __m128i x;
};

inline void StoreLanes(BYTE* pb, int, CVector a)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pb), a.x);
}

inline CVector ShuffleBytes(CVector a, CVector b) { return {_mm_shuffle_epi8(a.x, b.x)}; }
inline CVector AddWords(CVector a, CVector b) { return {_mm_add_epi16(a.x, b.x)}; }
inline CVector SubWords(CVector a, CVector b) { return {_mm_sub_epi16(a.x, b.x)}; }
inline CVector MultiplyWords(CVector a, CVector b) { return {_mm_mullo_epi16(a.x, b.x)}; }
inline CVector MultiplyHighWords(CVector a, CVector b) { return {_mm_mulhi_epi16(a.x, b.x)}; }
inline CVector MultiplyHighUnsignedWords(CVector a, CVector b) { return {_mm_mulhi_epu16(a.x, b.x)}; }
inline CVector ShiftLeftWords(CVector a, int n) { return {_mm_slli_epi16(a.x, n)}; }
inline CVector ShiftRightSignedWords(CVector a, int n) { return {_mm_srai_epi16(a.x, n)}; }
inline CVector And(CVector a, CVector b) { return {_mm_and_si128(a.x, b.x)}; }
inline CVector Or(CVector a, CVector b) { return {_mm_or_si128(a.x, b.x)}; }
inline CVector Xor(CVector a, CVector b) { return {_mm_xor_si128(a.x, b.x)}; }
inline CVector PackWordsToBytes(CVector a, CVector b) { return {_mm_packus_epi16(a.x, b.x)}; }

}  // namespace

void DecodeLargeImageSsse3(BYTE* pbBitmap, const BYTE* pbFrame)
{
    DecodeLargeImageVectors<CVector>(pbBitmap, pbFrame);
}

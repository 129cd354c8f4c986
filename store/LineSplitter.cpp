// The scans for the bytes that end a line or start an escape, many bytes at a time where the processor allows.
#include "LineSplitter.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qx {

namespace {

// Profile texts are long and hold none of these bytes but their line end,
// so they are looked for together.
std::size_t findSpecialScalar(const char* text, std::size_t from, std::size_t end)
{
    // Byte by byte, for the tail the wide scans leave and on processors without them; the cast to
    // unsigned char keeps bytes of 0x80 and up, as in double-byte characters, from counting as
    // below CR.
    for (; from < end; ++from) {
        const auto c = static_cast<unsigned char>(text[from]);
        if (c <= '\r' || c == '<')
            return from;
    }
    return end;
}

#if defined(__x86_64__)
// Tests 64 bytes per step; the mask has one bit per byte, lowest address first, so its lowest set
// bit is the first hit in the text, and a tail shorter than 64 bytes goes to the scalar scan.
__attribute__((target("avx512bw"))) std::size_t findSpecialAvx512(const char* text, std::size_t from, std::size_t end)
{
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lt = _mm512_set1_epi8('<');
    for (; from + 64 <= end; from += 64) {
        const __m512i v = _mm512_loadu_si512(text + from);
        if (const __mmask64 hits = _mm512_cmple_epu8_mask(v, cr) | _mm512_cmpeq_epi8_mask(v, lt))
            return from + static_cast<std::size_t>(__builtin_ctzll(hits));
    }
    return findSpecialScalar(text, from, end);
}

__attribute__((target("avx2"))) std::size_t findSpecialAvx2(const char* text, std::size_t from, std::size_t end)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lt = _mm256_set1_epi8('<');
    for (; from + 32 <= end; from += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from));
        // There is no unsigned less-or-equal compare here: min(v, CR) equals v exactly when v is
        // at most 13, so 0x0A matches while 0x41, whose minimum with CR is 0x0D, does not.
        const __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(v, cr), v), _mm256_cmpeq_epi8(v, lt));
        if (const int bits = _mm256_movemask_epi8(hits))
            return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
    return findSpecialScalar(text, from, end);
}

// Needs no target attribute, since every x86-64 processor has SSE2, which makes it the last choice
// below.
std::size_t findSpecialSse2(const char* text, std::size_t from, std::size_t end)
{
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lt = _mm_set1_epi8('<');
    for (; from + 16 <= end; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, cr), v), _mm_cmpeq_epi8(v, lt));
        if (const int bits = _mm_movemask_epi8(hits))
            return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
    return findSpecialScalar(text, from, end);
}
#endif

} // namespace

#if defined(__x86_64__)
// Chosen once, when static objects are initialized, by the processor's features with the widest
// scan first; each choice returns the same index.
std::size_t (*const FindLineSpecial)(const char*, std::size_t, std::size_t) =
    __builtin_cpu_supports("avx512bw") ? findSpecialAvx512
    : __builtin_cpu_supports("avx2")   ? findSpecialAvx2
                                       : findSpecialSse2;
#else
std::size_t (*const FindLineSpecial)(const char*, std::size_t, std::size_t) = findSpecialScalar;
#endif

} // namespace qx

#pragma once

#include <cstdint>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// Laying the column ring's premultiplied ARGB words over the panel's pixels.
// Message thread; no allocation.
namespace brimvault::ui::historycompose
{
// Premultiplied s over p: each channel s + p × (255 - alpha of s) / 255,
// rounded as t = p × (255 - a) + 128, (t + (t >> 8)) >> 8; two channels per
// multiply. Exact for transparent and opaque s; no channel can exceed 255.
inline std::uint32_t over (std::uint32_t s, std::uint32_t p) noexcept
{
    const std::uint32_t k = 255u - (s >> 24);
    std::uint32_t rb = (p & 0x00ff00ffu) * k + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    std::uint32_t ag = ((p >> 8) & 0x00ff00ffu) * k + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
    return s + (rb | ag);
}

// The reference: one pixel at a time.
inline void overRunReference (std::uint32_t* out, const std::uint32_t* panel, const std::uint32_t* source, int count) noexcept
{
    for (int x = 0; x < count; ++x)
        out[x] = over (source[x], panel[x]);
}

// The same, four pixels per step in 16-bit lanes; same bits as the reference.
inline void overRun (std::uint32_t* out, const std::uint32_t* panel, const std::uint32_t* source, int count) noexcept
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16 (255), half = _mm_set1_epi16 (128);
    const auto blend = [&] (__m128i s16, __m128i p16) {
        // Each pixel's alpha (lane 3 of its four) in all four of its lanes.
        const __m128i a = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s16, 0xff), 0xff);
        __m128i t = _mm_add_epi16 (_mm_mullo_epi16 (p16, _mm_sub_epi16 (full, a)), half);
        t = _mm_srli_epi16 (_mm_add_epi16 (t, _mm_srli_epi16 (t, 8)), 8);
        return _mm_add_epi16 (s16, t);
    };

    for (; x + 4 <= count; x += 4)
    {
        const __m128i s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + x));
        const __m128i p = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (panel + x));
        const __m128i lo = blend (_mm_unpacklo_epi8 (s, zero), _mm_unpacklo_epi8 (p, zero));
        const __m128i hi = blend (_mm_unpackhi_epi8 (s, zero), _mm_unpackhi_epi8 (p, zero));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + x), _mm_packus_epi16 (lo, hi));
    }
#endif
    overRunReference (out + x, panel + x, source + x, count - x);
}
} // namespace brimvault::ui::historycompose

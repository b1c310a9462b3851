/*
 * Implements the mixing kernel's sample loops twice: as portable scalar code and, when the build
 * targets SSE2, as 128-bit vector code. Each version is collected into a Routines table, and
 * routines_for chooses between them. The vector versions handle whole groups of eight samples and
 * hand the remainder to the scalar versions, so the scalar loops also define the tail results.
 * Ramp, peak, mono fold, frame reversal and 24-bit widening exist only in scalar form.
 */
#include "mix_arithmetic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sample_arithmetic.h"

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
// Marks builds in which the SSE2 routines and vector_set exist.
#define TRV_HAVE_SSE2 1
#endif

namespace trv::mixing {
namespace {

// Scales each left/right pair through 64-bit products, so any 32-bit gain is exact before
// clamping; an odd trailing sample is left untouched. Example: sample 1000 at gain 64 gives 64000
// >> 7 = 500.
void multiply_plain(std::span<std::int16_t> frames, StereoGains gains) {
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        frames[i] = saturate16((std::int64_t{frames[i]} * gains.left) >> 7);
        frames[i + 1] = saturate16((std::int64_t{frames[i + 1]} * gains.right) >> 7);
    }
}

// Works over the shorter span only, summing in 32 bits before clamping, so 30000 + 10000 becomes
// 32767.
void add_plain(std::span<std::int16_t> into, std::span<const std::int16_t> from) {
    std::size_t n = std::min(into.size(), from.size());
    for (std::size_t i = 0; i < n; ++i) into[i] = saturate16(std::int32_t{into[i]} + from[i]);
}

void multiply_add_plain(std::span<std::int16_t> into, std::span<const std::int16_t> from, StereoGains gains) {
    // n is rounded down to an even count so a half frame at the end is never mixed.
    const std::size_t n = std::min(into.size(), from.size()) & ~std::size_t{1};
    for (std::size_t i = 0; i < n; i += 2) {
        into[i] = saturate16(std::int32_t{into[i]} + saturate16((std::int64_t{from[i]} * gains.left) >> 7));
        into[i + 1] = saturate16(std::int32_t{into[i + 1]} + saturate16((std::int64_t{from[i + 1]} * gains.right) >> 7));
    }
}

#ifdef TRV_HAVE_SSE2
// Gains outside 16 bits cannot go through the packed multiply; they never
// occur with the engine's gain ranges, but the plain loop handles them.
bool fits_packed(StereoGains gains) {
    return gains.left >= INT16_MIN && gains.left <= INT16_MAX && gains.right >= INT16_MIN && gains.right <= INT16_MAX;
}

// _mm_set_epi16 lists lanes from highest to lowest, so left lands in the even lanes, matching the
// L R order of interleaved frames.
__m128i packed_gains(StereoGains gains) {
    const auto left = static_cast<std::int16_t>(gains.left);
    const auto right = static_cast<std::int16_t>(gains.right);
    return _mm_set_epi16(right, left, right, left, right, left, right, left);
}

// Eight samples times their gains, shifted and clamped to 16 bits.
__m128i scaled(const std::int16_t* samples, __m128i g) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    // mullo and mulhi give the low and high halves of each 32-bit product; unpacking them side by
    // side rebuilds the full products, which are shifted arithmetically and packed back with
    // signed saturation. Example: 20000 x 256 = 5120000, >> 7 is 40000, packed to 32767.
    __m128i low = _mm_mullo_epi16(s, g);
    __m128i high = _mm_mulhi_epi16(s, g);
    __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(low, high), 7);
    __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(low, high), 7);
    return _mm_packs_epi32(first, second);
}

void multiply_sse2(std::span<std::int16_t> frames, StereoGains gains) {
    // Unity on both sides (128 / 128) leaves every sample as it is.
    if (gains == StereoGains{128, 128}) return;
    if (!fits_packed(gains)) return multiply_plain(frames, gains);
    const __m128i g = packed_gains(gains);
    // The size is rounded down to a multiple of eight, so 21 samples give 16 vector samples and 5
    // for multiply_plain; the tail starts on an even index, so its left/right order holds.
    std::size_t whole = frames.size() & ~std::size_t{7};
    std::int16_t* data = frames.data();
    for (std::size_t i = 0; i < whole; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), scaled(data + i, g));
    multiply_plain(frames.subspan(whole), gains);
}

// _mm_adds_epi16 saturates each 16-bit sum, matching saturate16 in add_plain.
void add_sse2(std::span<std::int16_t> into, std::span<const std::int16_t> from) {
    std::size_t n = std::min(into.size(), from.size());
    std::size_t whole = n & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(into.data() + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from.data() + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into.data() + i), _mm_adds_epi16(a, b));
    }
    add_plain(into.subspan(whole, n - whole), from.subspan(whole, n - whole));
}

void multiply_add_sse2(std::span<std::int16_t> into, std::span<const std::int16_t> from, StereoGains gains) {
    if (!fits_packed(gains)) return multiply_add_plain(into, from, gains);
    const std::size_t n = std::min(into.size(), from.size());
    const std::size_t whole = n & ~std::size_t{7};
    const __m128i g = packed_gains(gains);
    for (std::size_t i = 0; i < whole; i += 8) {
        auto* target = reinterpret_cast<__m128i*>(into.data() + i);
        // The product is clamped by the pack inside scaled and the sum by the saturating add, the
        // same two clamps as multiply_add_plain.
        _mm_storeu_si128(target, _mm_adds_epi16(_mm_loadu_si128(target), scaled(from.data() + i, g)));
    }
    // The tail may hold an odd sample count, which multiply_add_plain rounds down to whole frames.
    multiply_add_plain(into.subspan(whole, n - whole), from.subspan(whole, n - whole), gains);
}

// Its order matches the Routines fields: multiply, add, multiply_add.
constexpr Routines vector_set{multiply_sse2, add_sse2, multiply_add_sse2};
#endif

constexpr Routines plain_set{multiply_plain, add_plain, multiply_add_plain};

}  // namespace

const Routines& plain_routines() { return plain_set; }

// In a build without SSE2 the flag is ignored and the plain set returned.
const Routines& routines_for(bool simd) {
#ifdef TRV_HAVE_SSE2
    if (simd) return vector_set;
#endif
    (void)simd;
    return plain_set;
}

// Gains step linearly per frame, starting at from and never reaching to: 4 frames from 0 to 128
// use 0, 32, 64, 96. An empty span gives n = 0, so the loop never divides.
void ramp(std::span<std::int16_t> frames, StereoGains from, StereoGains to) {
    const std::int64_t n = static_cast<std::int64_t>(frames.size() / 2);
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t left = (std::int64_t{to.left} - from.left) * i / n + from.left;
        std::int64_t right = (std::int64_t{to.right} - from.right) * i / n + from.right;
        frames[2 * i] = saturate16((left * frames[2 * i]) >> 7);
        frames[2 * i + 1] = saturate16((right * frames[2 * i + 1]) >> 7);
    }
}

// Absolute values are taken in 32 bits, so -32768 reads as 32768 before the clamp to 32767.
StereoPeaks peaks(std::span<const std::int16_t> frames) {
    std::int32_t left = 0;
    std::int32_t right = 0;
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        left = std::max(left, std::abs(std::int32_t{frames[i]}));
        right = std::max(right, std::abs(std::int32_t{frames[i + 1]}));
    }
    return {static_cast<std::uint16_t>(std::min(left, 32767)), static_cast<std::uint16_t>(std::min(right, 32767))};
}

void fold_to_mono(std::span<std::int16_t> frames) {
    for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
        // The arithmetic shift rounds toward negative infinity, so L = -3, R = 0 gives -2; the
        // average of two 16-bit samples always fits 16 bits.
        auto mono = static_cast<std::int16_t>((std::int32_t{frames[i]} + frames[i + 1]) >> 1);
        frames[i] = mono;
        frames[i + 1] = mono;
    }
}

// Swaps frame i with frame n-1-i, keeping each pair together; the middle frame of an odd count and
// an odd trailing sample stay put.
void reverse_frames(std::span<std::int16_t> frames) {
    std::size_t n = frames.size() / 2;
    for (std::size_t i = 0; i < n / 2; ++i) {
        std::swap(frames[2 * i], frames[2 * (n - 1 - i)]);
        std::swap(frames[2 * i + 1], frames[2 * (n - 1 - i) + 1]);
    }
}

void expand_to_24_bits(std::span<std::byte> bytes, std::size_t samples) {
    samples = std::min(samples, bytes.size() / 3);
    // Runs from the last sample down because output i lands at byte 3i, at or beyond input i at
    // byte 2i, so each input is read before any write can cover it. Example: 256 becomes bytes 02
    // 00 01, low byte first.
    for (std::size_t i = samples; i-- > 0;) {
        std::int16_t sample;
        std::memcpy(&sample, bytes.data() + 2 * i, sizeof sample);
        auto bits = static_cast<std::uint16_t>(sample);
        std::byte* out = bytes.data() + 3 * i;
        out[0] = static_cast<std::byte>(sample > 0 ? (sample >> 7) & 0xFF : 0);
        out[1] = static_cast<std::byte>(bits & 0xFF);
        out[2] = static_cast<std::byte>(bits >> 8);
    }
}

}  // namespace trv::mixing

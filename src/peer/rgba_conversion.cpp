#include "peer/rgba_conversion.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nelvora {

namespace {

// The arithmetic of videoconvert's own I420 to RGBA path, so the picture looks as it did: each
// sample less 128 as a signed byte, widened by repeating the byte (about 257 times the value),
// times a coefficient in 1/256, keeping the top 16 bits of the product; the sums clamped to a
// signed byte and moved back up by 128. Its luma carries no offset of its own: black stays 0,
// the limited range's white comes out at 253.
constexpr int coefficient(double value) { return int(value * 256 + (value < 0 ? -0.5 : 0.5)); }

struct Coefficients {
    int y;               // luma scale
    int rv, gu, gv, bu;  // chroma contributions
};

// Limited range: Y spans 16..235, U and V 16..240.
constexpr Coefficients coefficients(double kr, double kb) {
    const double kg = 1 - kr - kb;
    const double y_scale = 255.0 / 219.0;
    const double c_scale = 255.0 / 224.0;
    return {coefficient(y_scale), coefficient(c_scale * 2 * (1 - kr)), coefficient(-c_scale * 2 * (1 - kb) * kb / kg),
            coefficient(-c_scale * 2 * (1 - kr) * kr / kg), coefficient(c_scale * 2 * (1 - kb))};
}

constexpr Coefficients BT709 = coefficients(0.2126, 0.0722);
constexpr Coefficients BT601 = coefficients(0.299, 0.114);

constexpr bool LITTLE = std::endian::native == std::endian::little;
constexpr std::uint32_t ALPHA = LITTLE ? 0xFF000000u : 0x000000FFu;
constexpr int RED_SHIFT = LITTLE ? 0 : 24;
constexpr int GREEN_SHIFT = LITTLE ? 8 : 16;
constexpr int BLUE_SHIFT = LITTLE ? 16 : 8;

// The sample less 128 as a signed byte s, in both bytes of a signed 16-bit word.
[[gnu::always_inline]] inline int widen(std::uint8_t sample) {
    const int s = int(sample) - 128;
    return s * 256 + (s & 0xff);
}

[[gnu::always_inline]] inline int scaled(int widened, int by) { return (widened * by) >> 16; }

[[gnu::always_inline]] inline std::uint32_t to_byte(int value) { return std::uint32_t(std::clamp(value, -128, 127) + 128); }

[[gnu::always_inline]] inline std::uint32_t pack(int luma, int r, int g, int b) {
    return to_byte(luma + r) << RED_SHIFT | to_byte(luma + g) << GREEN_SHIFT | to_byte(luma + b) << BLUE_SHIFT | ALPHA;
}

// Pixels [first, width) of one row from its luma row and its chroma rows, first even: pixels
// 2k and 2k + 1 share chroma k.
[[gnu::always_inline]] inline void convert_pixels(const std::uint8_t* __restrict y_row,
                                                  const std::uint8_t* __restrict u_row,
                                                  const std::uint8_t* __restrict v_row, std::uint32_t* __restrict out,
                                                  int first, int width, const Coefficients& c) {
    const int pairs = width / 2;
    for (int k = first / 2; k < pairs; ++k) {
        const int u = widen(u_row[k]);
        const int v = widen(v_row[k]);
        const int r = scaled(v, c.rv);
        const int g = scaled(u, c.gu) + scaled(v, c.gv);
        const int b = scaled(u, c.bu);
        out[2 * k] = pack(scaled(widen(y_row[2 * k]), c.y), r, g, b);
        out[2 * k + 1] = pack(scaled(widen(y_row[2 * k + 1]), c.y), r, g, b);
    }
    if (width % 2 != 0) {
        const int u = widen(u_row[pairs]);
        const int v = widen(v_row[pairs]);
        out[width - 1] = pack(scaled(widen(y_row[width - 1]), c.y), scaled(v, c.rv),
                              scaled(u, c.gu) + scaled(v, c.gv), scaled(u, c.bu));
    }
}

#if defined(__SSE2__)
// 16 pixels at once in 16-bit lanes, the very operations of the arithmetic above: the byte
// repeated by unpacking it with itself, the high half of the product, a saturating pack.
class Sixteen {
public:
    explicit Sixteen(const Coefficients& c)
        : y_(_mm_set1_epi16(std::int16_t(c.y))), rv_(_mm_set1_epi16(std::int16_t(c.rv))),
          gu_(_mm_set1_epi16(std::int16_t(c.gu))), gv_(_mm_set1_epi16(std::int16_t(c.gv))),
          bu_(_mm_set1_epi16(std::int16_t(c.bu))) {}

    // Returns the first pixel it left for the scalar loop.
    int convert(const std::uint8_t* y_row, const std::uint8_t* u_row, const std::uint8_t* v_row, std::uint32_t* out,
                int width) const {
        int x = 0;
        for (; x + 16 <= width; x += 16) {
            const __m128i luma = flip(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y_row + x)));
            const __m128i u = flip(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u_row + x / 2)));
            const __m128i v = flip(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v_row + x / 2)));
            const __m128i y_low = _mm_mulhi_epi16(_mm_unpacklo_epi8(luma, luma), y_);
            const __m128i y_high = _mm_mulhi_epi16(_mm_unpackhi_epi8(luma, luma), y_);
            const __m128i u_wide = _mm_unpacklo_epi8(u, u);
            const __m128i v_wide = _mm_unpacklo_epi8(v, v);
            const __m128i r = _mm_mulhi_epi16(v_wide, rv_);
            const __m128i g = _mm_add_epi16(_mm_mulhi_epi16(u_wide, gu_), _mm_mulhi_epi16(v_wide, gv_));
            const __m128i b = _mm_mulhi_epi16(u_wide, bu_);
            const __m128i red = channel(y_low, y_high, r);
            const __m128i green = channel(y_low, y_high, g);
            const __m128i blue = channel(y_low, y_high, b);
            const __m128i alpha = _mm_set1_epi8(char(0xff));
            const __m128i rg_low = _mm_unpacklo_epi8(red, green), rg_high = _mm_unpackhi_epi8(red, green);
            const __m128i ba_low = _mm_unpacklo_epi8(blue, alpha), ba_high = _mm_unpackhi_epi8(blue, alpha);
            auto* to = reinterpret_cast<__m128i*>(out + x);
            _mm_storeu_si128(to, _mm_unpacklo_epi16(rg_low, ba_low));
            _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(rg_low, ba_low));
            _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(rg_high, ba_high));
            _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(rg_high, ba_high));
        }
        return x;
    }

private:
    // Less 128, as signed bytes; and back.
    static __m128i flip(__m128i bytes) { return _mm_xor_si128(bytes, _mm_set1_epi8(char(0x80))); }

    // 16 pixels' bytes of one channel from their luma and their 8 pairs' chroma term.
    static __m128i channel(__m128i y_low, __m128i y_high, __m128i term) {
        const __m128i low = _mm_add_epi16(y_low, _mm_unpacklo_epi16(term, term));
        const __m128i high = _mm_add_epi16(y_high, _mm_unpackhi_epi16(term, term));
        return flip(_mm_packs_epi16(low, high));
    }

    __m128i y_, rv_, gu_, gv_, bu_;
};
#endif

}  // namespace

void convert_to_rgba(const I420Source& from, YuvMatrix matrix, const RgbaTarget& to, int first_row, int end_row) {
    const Coefficients& c = matrix == YuvMatrix::bt709 ? BT709 : BT601;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, from.height);
#if defined(__SSE2__)
    const Sixteen sixteen(c);
#endif
    for (int y = first_row; y < end_row; ++y) {
        const auto plane = [&](int index, int row) {
            return from.planes[index] + static_cast<std::ptrdiff_t>(row) * from.strides[index];
        };
        auto* out = reinterpret_cast<std::uint32_t*>(to.pixels + static_cast<std::ptrdiff_t>(y) * to.stride);
        int first = 0;
#if defined(__SSE2__)
        first = sixteen.convert(plane(0, y), plane(1, y / 2), plane(2, y / 2), out, from.width);
#endif
        convert_pixels(plane(0, y), plane(1, y / 2), plane(2, y / 2), out, first, from.width, c);
    }
}

}  // namespace nelvora

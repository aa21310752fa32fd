#include "peer/rgba_conversion.h"

#include <algorithm>
#include <bit>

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

// One row of pixels from its luma row and its chroma rows: pixels 2k and 2k + 1 share chroma k.
[[gnu::always_inline]] inline void convert_row(const std::uint8_t* __restrict y_row, const std::uint8_t* __restrict u_row,
                                               const std::uint8_t* __restrict v_row, std::uint32_t* __restrict out,
                                               int width, const Coefficients& c) {
    const int pairs = width / 2;
    for (int k = 0; k < pairs; ++k) {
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

[[gnu::always_inline]] inline void convert(const I420Source& from, YuvMatrix matrix, const RgbaTarget& to, int first_row,
                                           int end_row) {
    const Coefficients& c = matrix == YuvMatrix::bt709 ? BT709 : BT601;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, from.height);
    for (int y = first_row; y < end_row; ++y) {
        const auto plane = [&](int index, int row) {
            return from.planes[index] + static_cast<std::ptrdiff_t>(row) * from.strides[index];
        };
        auto* out = reinterpret_cast<std::uint32_t*>(to.pixels + static_cast<std::ptrdiff_t>(y) * to.stride);
        convert_row(plane(0, y), plane(1, y / 2), plane(2, y / 2), out, from.width, c);
    }
}

// The same loops built for AVX2 as well, for the processors that have it.
__attribute__((target("avx2"))) void convert_avx2(const I420Source& from, YuvMatrix matrix, const RgbaTarget& to,
                                                  int first_row, int end_row) {
    convert(from, matrix, to, first_row, end_row);
}

void convert_baseline(const I420Source& from, YuvMatrix matrix, const RgbaTarget& to, int first_row, int end_row) {
    convert(from, matrix, to, first_row, end_row);
}

}  // namespace

void convert_to_rgba(const I420Source& from, YuvMatrix matrix, const RgbaTarget& to, int first_row, int end_row) {
    // Chosen at the first call rather than by the loader, before which sanitizers cannot run.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? convert_avx2 : convert_baseline)(from, matrix, to, first_row, end_row);
}

}  // namespace nelvora

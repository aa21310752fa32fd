#include "capture/i420_conversion.h"

#include <algorithm>

namespace nelvora {

namespace {

// Fixed point: 16 fraction bits, enough that every result is the nearest integer (videoconvert's
// own come within about 1 of it).
constexpr int SHIFT = 16;
constexpr int fixed(double value) { return int(value * (1 << SHIFT) + (value < 0 ? -0.5 : 0.5)); }

// BT.709, limited range: Y spans 16..235, U and V 16..240.
constexpr double KR = 0.2126;
constexpr double KB = 0.0722;
constexpr double KG = 1 - KR - KB;
constexpr double Y_SCALE = 219.0 / 255.0;
constexpr double C_SCALE = 224.0 / 255.0;
constexpr int Y_R = fixed(Y_SCALE * KR);
constexpr int Y_G = fixed(Y_SCALE * KG);
constexpr int Y_B = fixed(Y_SCALE * KB);
constexpr int U_R = fixed(-C_SCALE * KR / (2 * (1 - KB)));
constexpr int U_G = fixed(-C_SCALE * KG / (2 * (1 - KB)));
constexpr int V_G = fixed(-C_SCALE * KG / (2 * (1 - KR)));
constexpr int V_B = fixed(-C_SCALE * KB / (2 * (1 - KR)));
// The third from the other two, so a grey comes out at 128 exactly.
constexpr int U_B = -(U_R + U_G);
constexpr int V_R = -(V_G + V_B);
constexpr int Y_ADD = (16 << SHIFT) + (1 << (SHIFT - 1));
// The chroma taps weigh 8 in all (1 2 1 on each of two rows): three more bits to shift.
constexpr int C_SHIFT = SHIFT + 3;
constexpr int C_ADD = (128 << C_SHIFT) + (1 << (C_SHIFT - 1));

inline int blue(std::uint32_t p) { return int(p & 0xff); }
inline int green(std::uint32_t p) { return int((p >> 8) & 0xff); }
inline int red(std::uint32_t p) { return int((p >> 16) & 0xff); }

[[gnu::always_inline]] inline void luma_row(const std::uint32_t* __restrict in, std::uint8_t* __restrict out, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t p = in[i];
        out[i] = std::uint8_t((Y_R * red(p) + Y_G * green(p) + Y_B * blue(p) + Y_ADD) >> SHIFT);
    }
}

// The chroma of one pair from taps at columns l, c, r of two rows.
[[gnu::always_inline]] inline void chroma_pair(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b, int l, int c, int r,
                        std::uint8_t& u, std::uint8_t& v) {
    const std::uint32_t l0 = a[l], c0 = a[c], r0 = a[r];
    const std::uint32_t l1 = b[l], c1 = b[c], r1 = b[r];
    const int rs = red(l0) + red(l1) + 2 * (red(c0) + red(c1)) + red(r0) + red(r1);
    const int gs = green(l0) + green(l1) + 2 * (green(c0) + green(c1)) + green(r0) + green(r1);
    const int bs = blue(l0) + blue(l1) + 2 * (blue(c0) + blue(c1)) + blue(r0) + blue(r1);
    u = std::uint8_t((U_R * rs + U_G * gs + U_B * bs + C_ADD) >> C_SHIFT);
    v = std::uint8_t((V_R * rs + V_G * gs + V_B * bs + C_ADD) >> C_SHIFT);
}

// Chroma of pixel pairs [first, end) of two rows, pair k sited on column 2k. The picture's
// first pair repeats its first column on the left; its last pair (`last`) takes its own column
// as the right tap, as videoconvert does.
[[gnu::always_inline]] inline void chroma_rows(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b, std::uint8_t* __restrict u,
                 std::uint8_t* __restrict v, int first, int end, int last) {
    int k = first;
    if (k == 0 && k < end) {
        chroma_pair(a, b, 0, 0, last == 0 ? 0 : 1, u[0], v[0]);
        ++k;
    }
    const int inner_end = std::min(end, last);
    for (; k < inner_end; ++k) chroma_pair(a, b, 2 * k - 1, 2 * k, 2 * k + 1, u[k], v[k]);
    if (k < end && k == last) chroma_pair(a, b, 2 * k - 1, 2 * k, 2 * k, u[k], v[k]);
}

[[gnu::always_inline]] inline void convert(const BgrxPicture& from, const I420Picture& to, PixelRect rect) {
    const int left = std::max(0, rect.left & ~1);
    const int top = std::max(0, rect.top & ~1);
    const int right = std::min(from.width, rect.right);
    const int bottom = std::min(from.height, rect.bottom);
    if (left >= right || top >= bottom) return;
    const int last_pair = (from.width - 1) / 2;
    const auto row = [&](int y) {
        return reinterpret_cast<const std::uint32_t*>(from.pixels + static_cast<std::ptrdiff_t>(y) * from.stride);
    };
    const auto plane = [&](int index, int y) {
        return to.planes[index] + static_cast<std::ptrdiff_t>(y) * to.strides[index];
    };
    for (int y = top; y < bottom; y += 2) {
        // An odd last row pairs with itself.
        const int y1 = std::min(y + 1, from.height - 1);
        luma_row(row(y) + left, plane(0, y) + left, right - left);
        if (y + 1 < bottom) luma_row(row(y1) + left, plane(0, y1) + left, right - left);
        chroma_rows(row(y), row(y1), plane(1, y / 2), plane(2, y / 2), left / 2, (right + 1) / 2, last_pair);
    }
}

// The same loops built for AVX2 as well: twice the speed where the processor has it.
__attribute__((target("avx2"))) void convert_avx2(const BgrxPicture& from, const I420Picture& to, PixelRect rect) {
    convert(from, to, rect);
}

void convert_baseline(const BgrxPicture& from, const I420Picture& to, PixelRect rect) { convert(from, to, rect); }

}  // namespace

void convert_to_i420(const BgrxPicture& from, const I420Picture& to, PixelRect rect) {
    // Chosen at the first call rather than by the loader, before which sanitizers cannot run.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    (avx2 ? convert_avx2 : convert_baseline)(from, to, rect);
}

}  // namespace nelvora

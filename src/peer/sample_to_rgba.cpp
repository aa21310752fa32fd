#include "peer/sample_to_rgba.h"

#include <gst/video/video.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace nelvora {

namespace {

// The fourth byte in memory, whatever the machine's byte order.
constexpr std::uint32_t ALPHA = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;

// Unmaps on every return path.
class MappedFrame {
public:
    MappedFrame(const GstVideoInfo& info, GstBuffer* buffer)
        : mapped_(gst_video_frame_map(&frame_, &info, buffer, GST_MAP_READ)) {}
    ~MappedFrame() {
        if (mapped_) gst_video_frame_unmap(&frame_);
    }
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;

    bool ok() const { return mapped_; }
    const GstVideoFrame& frame() const { return frame_; }

private:
    GstVideoFrame frame_{};
    bool mapped_;
};

// Bytes from plane 0's start to the end of the memory mapped for it; a one-plane format's
// plane ends there.
std::int64_t plane0_size(const GstVideoFrame& frame) {
    const auto* start = static_cast<const std::uint8_t*>(frame.data[0]);
    const std::uint8_t* end = frame.map[0].data + frame.map[0].size;
    return end - start;
}

// Every row y starts at y × stride and needs row_bytes from there; checked before allocating,
// so a lying header cannot make us reserve more than the buffer could fill.
bool rows_fit(std::int64_t stride, std::int64_t row_bytes, std::int64_t height, std::int64_t plane_size) {
    if (height == 0) return true;
    if (height > 1 && stride < 0) return false;  // row 1 would start before the plane
    const std::int64_t last_start = (height - 1) * stride;
    return row_bytes <= plane_size && last_start <= plane_size - row_bytes;
}

// RGBx leaves the fourth byte undefined, so only it needs alpha written; the converter's RGBA
// is opaque already and is copied as it is, a whole frame at once when the rows are tight.
void copy_rows(const std::uint8_t* plane, std::int64_t stride, RgbaFrame& out, bool force_alpha) {
    const auto width = static_cast<std::int64_t>(out.width);
    const auto height = static_cast<std::int64_t>(out.height);
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    if (out.pixels.empty()) return;
    std::uint32_t* dst = out.pixels.data();
    if (!force_alpha && stride == width * 4) {
        std::memcpy(dst, plane, row_bytes * static_cast<std::size_t>(height));
        return;
    }
    for (std::int64_t y = 0; y < height; ++y, dst += width) {
        const std::uint8_t* src = plane + y * stride;
        std::memcpy(dst, src, row_bytes);
        if (!force_alpha) continue;
        for (std::int64_t x = 0; x < width; ++x) dst[x] |= ALPHA;
    }
}

}  // namespace

std::optional<RgbaFrame> sample_to_rgba(GstSample* sample, PixelVector storage) {
    if (!sample) return std::nullopt;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer) return std::nullopt;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return std::nullopt;
    // Other formats would need their own byte order; only the appsink's RGBA is expected.
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_RGBA && format != GST_VIDEO_FORMAT_RGBx) return std::nullopt;

    MappedFrame mapped(info, buffer);
    if (!mapped.ok()) return std::nullopt;
    const GstVideoFrame& frame = mapped.frame();

    const std::int64_t width = GST_VIDEO_INFO_WIDTH(&info);
    const std::int64_t height = GST_VIDEO_INFO_HEIGHT(&info);
    const std::int64_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const std::int64_t row_bytes = width * 4;
    if (width < 0 || height < 0 || !rows_fit(stride, row_bytes, height, plane0_size(frame))) return std::nullopt;

    RgbaFrame out;
    out.width = static_cast<std::uint64_t>(width);
    out.height = static_cast<std::uint64_t>(height);
    out.pixels = std::move(storage);
    out.pixels.resize(out.width * out.height);
    const auto* plane = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    copy_rows(plane, stride, out, format == GST_VIDEO_FORMAT_RGBx);
    return out;
}

}  // namespace nelvora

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

// The buffer mapped for reading, with a reference of its own; unmapped when the last frame
// showing it is let go, which returns the buffer to its pool.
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

// Rows copied tight into storage of the frame's own; RGBx's undefined fourth byte becomes 255.
RgbaFrame tight_copy(const std::uint8_t* plane, std::int64_t stride, std::uint64_t width, std::uint64_t height,
                     bool force_alpha) {
    PixelVector pixels(width * height);
    std::uint32_t* dst = pixels.data();
    const auto row_bytes = static_cast<std::size_t>(width) * 4;
    for (std::uint64_t y = 0; y < height; ++y, dst += width) {
        std::memcpy(dst, plane + static_cast<std::int64_t>(y) * stride, row_bytes);
        if (!force_alpha) continue;
        for (std::uint64_t x = 0; x < width; ++x) dst[x] |= ALPHA;
    }
    return frame_of_pixels(std::move(pixels), width, height);
}

}  // namespace

std::optional<RgbaFrame> sample_to_rgba(GstSample* sample) {
    if (!sample) return std::nullopt;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer) return std::nullopt;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return std::nullopt;
    // Other formats would need their own byte order; only the appsink's RGBA is expected.
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_RGBA && format != GST_VIDEO_FORMAT_RGBx) return std::nullopt;

    // The map holds its own reference to the buffer: the sample may go, the pixels stay.
    auto mapped = std::make_shared<const MappedFrame>(info, buffer);
    if (!mapped->ok()) return std::nullopt;
    const GstVideoFrame& frame = mapped->frame();

    const std::int64_t width = GST_VIDEO_INFO_WIDTH(&info);
    const std::int64_t height = GST_VIDEO_INFO_HEIGHT(&info);
    const std::int64_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    if (width < 0 || height < 0 || !rows_fit(stride, width * 4, height, plane0_size(frame))) return std::nullopt;
    const auto* plane = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    // The converter's RGBA is opaque already and is shown where it lies; RGBx needs its alpha
    // written, and rows that overlap cannot be handed on as rows of their own.
    if (format == GST_VIDEO_FORMAT_RGBx || (height > 1 && stride < width * 4)) {
        return tight_copy(plane, stride, w, h, format == GST_VIDEO_FORMAT_RGBx);
    }
    RgbaFrame out;
    out.width = w;
    out.height = h;
    out.stride = height > 1 ? static_cast<std::uint64_t>(stride) : w * 4;  // one row: any stride will do
    out.data = plane;
    out.storage = std::move(mapped);
    return out;
}

}  // namespace nelvora

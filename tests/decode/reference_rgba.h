/*
 * Converts a picture to RGBA with GStreamer's own converter, giving the bytes the tests compare
 * against.
 */
#pragma once
// GStreamer's own converter's RGBA of a picture laid out as `info` says: what videoconvert
// would show, the reference our conversions are held to.

#include <gst/video/video.h>

#include <cstdint>
#include <vector>

#include "core/gst_ptr.h"

namespace nelvora {

// The picture is taken by value and both vectors are wrapped without copying and with no free
// callback, so they must outlive the buffers and mapped frames.
inline std::vector<std::uint8_t> reference_rgba(const GstVideoInfo& info, std::vector<std::uint8_t> picture) {
    GstVideoInfo rgba;
    // Same width and height as the input, with GStreamer's default RGBA stride.
    gst_video_info_set_format(&rgba, GST_VIDEO_FORMAT_RGBA, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    std::vector<std::uint8_t> out(rgba.size);
    GstMiniPtr<GstBuffer> in_buffer(gst_buffer_new_wrapped_full(GstMemoryFlags(0), picture.data(), picture.size(), 0,
                                                                picture.size(), nullptr, nullptr));
    GstMiniPtr<GstBuffer> out_buffer(
        gst_buffer_new_wrapped_full(GstMemoryFlags(0), out.data(), out.size(), 0, out.size(), nullptr, nullptr));
    GstVideoFrame in_frame{}, out_frame{};
    if (!gst_video_frame_map(&in_frame, &info, in_buffer.get(), GST_MAP_READ)) return {};
    if (!gst_video_frame_map(&out_frame, &rgba, out_buffer.get(), GST_MAP_WRITE)) {
        gst_video_frame_unmap(&in_frame);
        return {};
    }
    // The converter takes non-const info but does not need to change it here.
    GstVideoConverter* converter = gst_video_converter_new(const_cast<GstVideoInfo*>(&info), &rgba, nullptr);
    if (converter) gst_video_converter_frame(converter, &in_frame, &out_frame);
    if (converter) gst_video_converter_free(converter);
    gst_video_frame_unmap(&in_frame);
    gst_video_frame_unmap(&out_frame);
    // An empty vector signals that no converter could be made.
    return converter ? out : std::vector<std::uint8_t>{};
}

}  // namespace nelvora

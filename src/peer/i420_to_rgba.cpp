#include "peer/i420_to_rgba.h"

#include <cstdint>
#include <cstring>

namespace nelvora {

namespace {

// As many threads as videoconvert had in the display branch, for the streams it still converts.
constexpr guint FALLBACK_THREADS = 2;
// From about 1024x576 up, a second thread converting half the rows saves more than waking it
// costs: at 1080p about a third of the conversion's time.
constexpr std::int64_t SHARED_PIXELS = 1024 * 576;

std::optional<YuvMatrix> our_matrix(const GstVideoColorimetry& colorimetry) {
    if (colorimetry.range != GST_VIDEO_COLOR_RANGE_16_235) return std::nullopt;
    if (colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT709) return YuvMatrix::bt709;
    if (colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_BT601) return YuvMatrix::bt601;
    return std::nullopt;
}

// Our storage as the converter's output frame, without a copy.
class WrappedOutput {
public:
    WrappedOutput(const GstVideoInfo& info, const WritableFrame& out)
        : buffer_(gst_buffer_new_wrapped_full(GstMemoryFlags(0), out.pixels, GST_VIDEO_INFO_SIZE(&info), 0,
                                              GST_VIDEO_INFO_SIZE(&info), nullptr, nullptr)),
          mapped_(buffer_ && gst_video_frame_map(&frame_, &info, buffer_.get(), GST_MAP_WRITE)) {}
    ~WrappedOutput() {
        if (mapped_) gst_video_frame_unmap(&frame_);
    }
    WrappedOutput(const WrappedOutput&) = delete;
    WrappedOutput& operator=(const WrappedOutput&) = delete;

    GstVideoFrame* frame() { return mapped_ ? &frame_ : nullptr; }

private:
    GstMiniPtr<GstBuffer> buffer_;
    GstVideoFrame frame_{};
    bool mapped_;
};

}  // namespace

I420ToRgba::~I420ToRgba() {
    if (fallback_) gst_video_converter_free(fallback_);
}

// Parses new caps once; the same caps again cost a comparison.
bool I420ToRgba::take_caps(GstCaps* caps) {
    if (caps_ && (caps_.get() == caps || gst_caps_is_equal(caps_.get(), caps))) return true;
    caps_.reset();
    matrix_.reset();
    if (fallback_) gst_video_converter_free(fallback_);
    fallback_ = nullptr;
    if (!gst_video_info_from_caps(&info_, caps) || GST_VIDEO_INFO_FORMAT(&info_) != GST_VIDEO_FORMAT_I420) return false;
    if (GST_VIDEO_INFO_WIDTH(&info_) <= 0 || GST_VIDEO_INFO_HEIGHT(&info_) <= 0) return false;
    gst_video_info_set_format(&rgba_info_, GST_VIDEO_FORMAT_RGBA, guint(GST_VIDEO_INFO_WIDTH(&info_)),
                              guint(GST_VIDEO_INFO_HEIGHT(&info_)));
    matrix_ = our_matrix(info_.colorimetry);
    if (!matrix_) {
        fallback_ = gst_video_converter_new(
            &info_, &rgba_info_,
            gst_structure_new("config", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, FALLBACK_THREADS, nullptr));
        if (!fallback_) return false;
    }
    caps_.reset(gst_caps_ref(caps));
    return true;
}

void I420ToRgba::convert_ours(const GstVideoFrame& in, const WritableFrame& out) {
    I420Source from;
    for (int plane = 0; plane < 3; ++plane) {
        from.planes[plane] = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&in, plane));
        from.strides[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(&in, plane);
    }
    from.width = GST_VIDEO_INFO_WIDTH(&info_);
    from.height = GST_VIDEO_INFO_HEIGHT(&info_);
    const RgbaTarget to{out.pixels, from.width * 4};
    const YuvMatrix matrix = *matrix_;
    if (std::int64_t(from.width) * from.height < SHARED_PIXELS) {
        convert_to_rgba(from, matrix, to, 0, from.height);
        return;
    }
    if (!helper_) helper_ = std::make_unique<HelperThread>("view-convert");
    // The helper's half, held by one reference: a closure that small is not allocated.
    struct Half {
        I420Source from;
        RgbaTarget to;
        YuvMatrix matrix;
        int first_row;
    } const theirs{from, to, matrix, from.height / 2};
    helper_->start([&theirs] { convert_to_rgba(theirs.from, theirs.matrix, theirs.to, theirs.first_row, theirs.from.height); });
    convert_to_rgba(from, matrix, to, 0, theirs.first_row);
    helper_->wait();
}

void I420ToRgba::convert_with_gstreamer(const GstVideoFrame& in, const WritableFrame& out) {
    WrappedOutput target(rgba_info_, out);
    if (GstVideoFrame* frame = target.frame()) {
        gst_video_converter_frame(fallback_, &in, frame);
    } else {
        std::memset(out.pixels, 0, out.frame.stride * out.frame.height);  // never show stale pixels
    }
}

std::optional<RgbaFrame> I420ToRgba::convert(GstSample* sample) {
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    if (!caps || !buffer || !take_caps(caps)) return std::nullopt;
    GstVideoFrame in{};
    // Checks the buffer holds every plane the caps (or the buffer's video meta) describe.
    if (!gst_video_frame_map(&in, &info_, buffer, GST_MAP_READ)) return std::nullopt;

    const int width = GST_VIDEO_INFO_WIDTH(&info_);
    const int height = GST_VIDEO_INFO_HEIGHT(&info_);
    WritableFrame out = pool_.acquire(std::uint64_t(width), std::uint64_t(height));
    if (matrix_) {
        convert_ours(in, out);
    } else {
        convert_with_gstreamer(in, out);
    }
    gst_video_frame_unmap(&in);
    return std::move(out.frame);
}

}  // namespace nelvora

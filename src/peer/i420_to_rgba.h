#pragma once
// The decoder's I420 samples as RGBA frames in pooled storage. BT.709 and BT.601 in limited
// range, what our hosts and most encoders send, take our own conversion; any other colorimetry
// takes GStreamer's converter, made once for the caps, so every stream still shows right.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>
#include <optional>

#include "core/gst_ptr.h"
#include "core/helper_thread.h"
#include "peer/rgba_conversion.h"
#include "peer/rgba_pool.h"
#include "shared/viewer_shared.h"

namespace nelvora {

class I420ToRgba {
public:
    I420ToRgba() = default;
    ~I420ToRgba();
    I420ToRgba(const I420ToRgba&) = delete;
    I420ToRgba& operator=(const I420ToRgba&) = delete;

    // None when the sample has no buffer, its caps are not I420 video or it cannot be mapped.
    // One streaming thread at a time.
    std::optional<RgbaFrame> convert(GstSample* sample);

private:
    bool take_caps(GstCaps* caps);
    void convert_ours(const GstVideoFrame& in, const WritableFrame& out);
    void convert_with_gstreamer(const GstVideoFrame& in, const WritableFrame& out);

    GstMiniPtr<GstCaps> caps_;  // those `info_` describes; none until a sample's caps parse
    GstVideoInfo info_{};
    GstVideoInfo rgba_info_{};
    std::optional<YuvMatrix> matrix_;         // ours converts
    GstVideoConverter* fallback_ = nullptr;  // otherwise this does
    RgbaPool pool_;
    std::unique_ptr<HelperThread> helper_;  // from the first large picture
};

}  // namespace nelvora

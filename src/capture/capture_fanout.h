#pragma once
// Every encoded packet, handed to each attached peer's appsrc, one access unit per push.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/encoded_frames.h"
#include "capture/frame_batch.h"
#include "core/gst_ptr.h"

namespace nelvora {

// One appsrc per attached peer, each at most once; shared with the appsink's callback.
struct CaptureSubscribers {
    std::mutex mutex;
    std::vector<GstPtr<GstElement>> list;
};

// What the appsink's new-sample callback holds.
struct SampleContext {
    std::shared_ptr<CaptureSubscribers> subscribers;
    std::shared_ptr<std::atomic<bool>> frames_arrived;
    std::shared_ptr<EncodedFrames> encoded;  // none: nobody asks
    FrameBatch batch;
};

// The application message the appsink posts on its bus with the first packet.
inline constexpr const char* FIRST_PACKET = "first-packet";

// A metadata copy sharing the packet's memory, without the capture pipeline's timestamps:
// each peer's appsrc stamps it in its own pipeline's time.
GstBuffer* peer_copy(GstBuffer* buffer);

// Pushes a list of copies of `packets` into each appsrc, in order.
void push_to_subscribers(GstBufferList* packets, const std::vector<GstPtr<GstElement>>& subscribers);

// The appsink's new-sample callback; `user_data` is a SampleContext.
GstFlowReturn on_capture_sample(GstAppSink* sink, gpointer user_data);

// Installs on_capture_sample on `sink`; the appsink owns the context from then on.
void install_sample_callback(GstAppSink* sink, SampleContext context);

}  // namespace nelvora

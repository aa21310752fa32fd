/*
 * Builds frames from owned pixels and publishes or clears the newest frame of a viewer, keeping
 * its recorded size in step.
 */
#include "shared/viewer_shared.h"

namespace nelvora {

RgbaFrame frame_of_pixels(PixelVector pixels, std::uint64_t width, std::uint64_t height) {
    auto owned = std::make_shared<const PixelVector>(std::move(pixels));
    RgbaFrame frame;
    frame.width = width;
    frame.height = height;
    // Rows are tight: a 640-pixel row is 2560 bytes.
    frame.stride = width * 4;
    // The vector's buffer does not move when the shared_ptr is moved, so data stays valid while
    // storage lives.
    frame.data = reinterpret_cast<const std::uint8_t*>(owned->data());
    frame.storage = std::move(owned);
    return frame;
}

void store_frame(ViewerShared& viewer, RgbaFrame frame, const WakeCallback& wake) {
    {
        std::lock_guard guard(viewer.frame_size_lock);
        viewer.frame_size = {frame.width, frame.height};
    }
    viewer.frame.put(std::move(frame));
    viewer.frames_received.fetch_add(1);
    if (wake) wake();
}

void clear_frame(ViewerShared& viewer) {
    // The taken frame is discarded.
    viewer.frame.take();
    std::lock_guard guard(viewer.frame_size_lock);
    viewer.frame_size = {0, 0};
}

}  // namespace nelvora

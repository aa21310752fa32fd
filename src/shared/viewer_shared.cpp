#include "shared/viewer_shared.h"

namespace nelvora {

void store_frame(ViewerShared& viewer, RgbaFrame frame, const WakeCallback& wake) {
    // Moving keeps the pixels where sample_to_rgba wrote them.
    store_frame(viewer, std::make_shared<const RgbaFrame>(std::move(frame)), wake);
}

void store_frame(ViewerShared& viewer, std::shared_ptr<const RgbaFrame> frame, const WakeCallback& wake) {
    {
        std::lock_guard guard(viewer.frame_size_lock);
        viewer.frame_size = {frame->width, frame->height};
    }
    viewer.frame.put(std::move(frame));
    viewer.frames_received.fetch_add(1);
    if (wake) wake();
}

void clear_frame(ViewerShared& viewer) {
    viewer.frame.take();
    std::lock_guard guard(viewer.frame_size_lock);
    viewer.frame_size = {0, 0};
}

}  // namespace nelvora

#include "shared/viewer_shared.h"

namespace nelvora {

void store_frame(ViewerShared& viewer, RgbaFrame frame, const WakeCallback& wake) {
    {
        std::lock_guard guard(viewer.frame_size_lock);
        viewer.frame_size = {frame.width, frame.height};
    }
    // Moving keeps the pixels where sample_to_rgba wrote them.
    viewer.frame.put(std::make_shared<const RgbaFrame>(std::move(frame)));
    viewer.frames_received.fetch_add(1);
    if (wake) wake();
}

void clear_frame(ViewerShared& viewer) {
    viewer.frame.take();
    std::lock_guard guard(viewer.frame_size_lock);
    viewer.frame_size = {0, 0};
}

}  // namespace nelvora

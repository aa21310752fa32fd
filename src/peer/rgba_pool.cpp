#include "peer/rgba_pool.h"

#include <utility>

namespace nelvora {

namespace {

// The window holds one frame, the slot one and the converter writes one; a few more cover the
// moments when a release runs late.
constexpr std::size_t KEPT = 4;

}  // namespace

RgbaPool::RgbaPool() : returned_(std::make_shared<Returned>()) {}

WritableFrame RgbaPool::acquire(std::uint64_t width, std::uint64_t height) {
    const std::uint64_t count = width * height;
    std::unique_ptr<PixelVector> pixels;
    {
        std::lock_guard guard(returned_->lock);
        auto& storage = returned_->storage;
        // A size change leaves storage of the old size behind: it is of no further use.
        std::erase_if(storage, [&](const auto& held) { return held->size() != count; });
        if (!storage.empty()) {
            pixels = std::move(storage.back());
            storage.pop_back();
        }
    }
    if (!pixels) pixels = std::make_unique<PixelVector>(count);

    std::weak_ptr<Returned> back_to = returned_;
    std::uint32_t* data = pixels->data();
    std::shared_ptr<const void> held(pixels.release(), [back_to](PixelVector* released) {
        std::unique_ptr<PixelVector> storage(released);
        const auto returned = back_to.lock();
        if (!returned) return;
        std::lock_guard guard(returned->lock);
        if (returned->storage.size() < KEPT) returned->storage.push_back(std::move(storage));
    });

    WritableFrame out;
    out.pixels = reinterpret_cast<std::uint8_t*>(data);
    out.frame.width = width;
    out.frame.height = height;
    out.frame.stride = width * 4;
    out.frame.data = out.pixels;
    out.frame.storage = std::move(held);
    return out;
}

}  // namespace nelvora

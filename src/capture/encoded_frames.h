#pragma once
// What the encoder made of the pictures pushed into it: how many whole frames came out and the
// size of the last. The appsink's callback writes it; the screen feed reads it to stop refining
// a picture once the encoder has next to nothing left to add.

#include <atomic>
#include <cstdint>
#include <functional>

namespace nelvora {

struct EncodedFrames {
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint32_t> last_bytes{0};
    // Whether the encoder's last picture reached its quality, where it can say; set before the
    // feed starts. A small frame from a rate control short of bits is not a refined picture.
    std::function<bool()> refined;

    void add(std::uint32_t bytes) {
        last_bytes.store(bytes, std::memory_order_relaxed);
        count.fetch_add(1, std::memory_order_release);
    }
};

}  // namespace nelvora

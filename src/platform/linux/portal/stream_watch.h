#pragma once
// Hears PipeWire remove a stream's node: the compositor stopped the share, or the part of the
// desktop that made the stream went away without a word on the bus. GStreamer's PipeWire source
// only stops sending then. Listens on a thread of its own ("pipewire").

#include <cstdint>
#include <functional>
#include <memory>

#include "core/result.h"

namespace nelvora::portal {

class StreamWatch {
public:
    // `fd` is a PipeWire connection of its own, which the watch takes over; `on_gone` is called
    // once, on the watch's thread, when `node` goes or the connection breaks.
    static Result<std::unique_ptr<StreamWatch>> start(int fd, std::uint32_t node, std::function<void()> on_gone);
    ~StreamWatch();
    StreamWatch(const StreamWatch&) = delete;
    StreamWatch& operator=(const StreamWatch&) = delete;

    struct State;

private:
    StreamWatch() = default;
    std::unique_ptr<State> state_;
};

}  // namespace nelvora::portal

#pragma once
// Silences a peer once its owner closes it: no report and no frame reaches the owner after.

#include <memory>
#include <shared_mutex>
#include <utility>

#include "shared/peer_event.h"

namespace nelvora {

// GStreamer keeps raising events while a peer is torn down (its channels closing, its state
// going to closed). They belong to a session the owner has already dropped, whose identifier
// may be in use again, so they go nowhere. After close() returns, no report is in flight.
// A decoded frame passes the same way, so none lands after its session was cleared.
class EventGate {
public:
    void report(const PeerCallback& callback, PeerEvent event) {
        std::shared_lock lock(lock_);
        if (open_) callback(std::move(event));
    }
    // Runs what reaches the owner otherwise than by report (a decoded frame) only while open.
    template <class F>
    void pass(F&& deliver) {
        std::shared_lock lock(lock_);
        if (open_) deliver();
    }
    void close() {
        std::unique_lock lock(lock_);
        open_ = false;
    }

private:
    std::shared_mutex lock_;
    bool open_ = true;
};

using EventGateRef = std::shared_ptr<EventGate>;

// callback, reporting only while gate is open (always, without a gate).
inline PeerCallback gated(EventGateRef gate, PeerCallback callback) {
    if (!gate) return callback;
    return [gate = std::move(gate), callback = std::move(callback)](PeerEvent event) {
        gate->report(callback, std::move(event));
    };
}

}  // namespace nelvora

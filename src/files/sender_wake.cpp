/*
 * Gives a file sender a counter-based wake, plus a global map from each viewer to its current
 * SenderWake that is filled while a SenderWakeScope lives. wake_sender looks the viewer up and
 * bumps that counter.
 */
#include "files/sender_wake.h"

#include <map>

namespace nelvora {

namespace {

std::mutex scopes_lock;
std::map<const ViewerShared*, SenderWakeRef> scopes;

}  // namespace

std::uint64_t SenderWake::count() {
    std::lock_guard guard(lock_);
    return count_;
}

void SenderWake::notify() {
    {
        std::lock_guard guard(lock_);
        // Counting instead of a flag lets wait_past notice any wake after `seen`, even one that
        // came before the wait began.
        ++count_;
    }
    changed_.notify_all();
}

void SenderWake::wait_past(std::uint64_t seen) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return count_ != seen; });
}

SenderWakeScope::SenderWakeScope(ViewerShared& viewer, SenderWakeRef wake) : viewer_(viewer) {
    std::lock_guard guard(scopes_lock);
    scopes[&viewer_] = std::move(wake);
}

SenderWakeScope::~SenderWakeScope() {
    std::lock_guard guard(scopes_lock);
    scopes.erase(&viewer_);
}

void wake_sender(ViewerShared& viewer) {
    SenderWakeRef wake;
    {
        std::lock_guard guard(scopes_lock);
        // The shared_ptr is copied so that notify runs outside scopes_lock and the SenderWake
        // outlives a scope that ends meanwhile.
        if (auto found = scopes.find(&viewer); found != scopes.end()) wake = found->second;
    }
    if (wake) wake->notify();
}

}  // namespace nelvora

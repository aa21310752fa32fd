#pragma once
// A process's request to stop, raised once (by a signal, or a test) and seen by the front end.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace nelvora {

class StopRequest {
public:
    class Hook;

    // Raises the request; the first call runs every hook, on the calling thread.
    void request() {
        std::lock_guard guard(lock_);
        if (requested_.exchange(true)) return;
        for (auto& [id, hook] : hooks_) hook();
    }

    bool requested() const { return requested_.load(); }

    // Runs `hook` when the request is raised (at once when it already is), until the returned
    // Hook is dropped; once that has returned, the hook is not running and never runs again.
    [[nodiscard]] Hook on_request(std::function<void()> hook);

private:
    std::mutex lock_;  // held while hooks run, so a dropped Hook waits for its run to end
    std::atomic<bool> requested_{false};
    std::map<unsigned, std::function<void()>> hooks_;
    unsigned next_id_ = 0;
};

class StopRequest::Hook {
public:
    Hook() = default;
    Hook(StopRequest* owner, unsigned id) : owner_(owner), id_(id) {}
    Hook(Hook&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}
    Hook& operator=(Hook&& other) noexcept {
        if (this != &other) {
            reset();
            owner_ = std::exchange(other.owner_, nullptr);
            id_ = other.id_;
        }
        return *this;
    }
    ~Hook() { reset(); }

    void reset() {
        if (!owner_) return;
        std::lock_guard guard(owner_->lock_);
        owner_->hooks_.erase(id_);
        owner_ = nullptr;
    }

private:
    StopRequest* owner_ = nullptr;
    unsigned id_ = 0;
};

inline StopRequest::Hook StopRequest::on_request(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    if (requested_.load()) {
        hook();
        return Hook();
    }
    const unsigned id = next_id_++;
    hooks_.emplace(id, std::move(hook));
    return Hook(this, id);
}

}  // namespace nelvora

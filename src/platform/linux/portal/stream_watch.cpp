/*
 * Watches one PipeWire node from a connection of its own, on a PipeWire thread loop, and calls
 * back when that node is removed or the connection breaks. The registry listener reports node
 * removals and the core listener reports errors. Both reach the shared State through the
 * listener's data pointer and end in lose(), so on_gone runs at most once. start builds the loop,
 * context, core and registry in that order and starts the thread only after both listeners are
 * added. The State's destructor stops the thread first, then undoes the rest in reverse.
 */
#include "platform/linux/portal/stream_watch.h"

#include <unistd.h>
#include <pipewire/pipewire.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace nelvora::portal {

struct StreamWatch::State {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    spa_hook core_listener{};
    spa_hook registry_listener{};
    std::uint32_t node = 0;
    std::function<void()> on_gone;
    bool gone = false;  // on the watch's thread only

    // Both the node's removal and a broken connection end here. The flag keeps on_gone to one call
    // when both happen, e.g. the node is removed and then the socket closes.
    void lose() {
        if (gone) return;
        gone = true;
        on_gone();
    }

    // Stopping the loop joins its thread, so no callback runs while the rest is torn down. Each
    // hook is removed before the object it listens on is destroyed.
    ~State() {
        if (loop) pw_thread_loop_stop(loop);
        if (registry) {
            spa_hook_remove(&registry_listener);
            // The registry is a proxy, so it is released as one.
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
        if (core) {
            spa_hook_remove(&core_listener);
            pw_core_disconnect(core);
        }
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }
};

namespace {

// The registry reports the removal of every global; only the watched node's id counts.
void on_global_remove(void* data, std::uint32_t id) {
    auto* state = static_cast<StreamWatch::State*>(data);
    if (id == state->node) state->lose();
}

void on_core_error(void* data, std::uint32_t id, int, int res, const char*) {
    auto* state = static_cast<StreamWatch::State*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) state->lose();  // the connection broke
}

// Only the removal slot is filled; the zeroed others are left unset, so those events are not
// handled.
const pw_registry_events REGISTRY_EVENTS = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = on_global_remove;
    return events;
}();

const pw_core_events CORE_EVENTS = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = on_core_error;
    return events;
}();

}  // namespace

Result<std::unique_ptr<StreamWatch>> StreamWatch::start(int fd, std::uint32_t node, std::function<void()> on_gone) {
    // PipeWire is set up once per process, by whichever watch starts first.
    static std::once_flag init;
    std::call_once(init, [] { pw_init(nullptr, nullptr); });

    // Built with new because the constructor is private.
    std::unique_ptr<StreamWatch> watch(new StreamWatch());
    watch->state_ = std::make_unique<State>();
    State& s = *watch->state_;
    s.node = node;
    s.on_gone = std::move(on_gone);
    s.loop = pw_thread_loop_new("pipewire", nullptr);
    if (!s.loop) {
        ::close(fd);
        return Error("cannot start PipeWire's loop");
    }
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    if (!s.context) {
        ::close(fd);
        return Error("cannot make a PipeWire context");
    }
    s.core = pw_context_connect_fd(s.context, fd, nullptr, 0);  // owns the descriptor from here on
    if (!s.core) return Error(std::string("cannot reach PipeWire: ") + std::strerror(errno));
    pw_core_add_listener(s.core, &s.core_listener, &CORE_EVENTS, &s);
    s.registry = pw_core_get_registry(s.core, PW_VERSION_REGISTRY, 0);
    if (!s.registry) return Error("cannot read PipeWire's registry");
    pw_registry_add_listener(s.registry, &s.registry_listener, &REGISTRY_EVENTS, &s);
    // The thread starts only now, with both listeners in place, so no event is dispatched to a
    // State still being filled.
    if (pw_thread_loop_start(s.loop) < 0) return Error("cannot start PipeWire's loop");
    return watch;
}

StreamWatch::~StreamWatch() = default;

}  // namespace nelvora::portal

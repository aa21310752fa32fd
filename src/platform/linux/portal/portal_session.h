#pragma once
// One remote-desktop session of the desktop portal with the screen as its screen-cast source:
// the consent asked (or a kept one handed over), the stream's PipeWire node and a connection to
// PipeWire for it, and the session's input calls. The session belongs to the D-Bus connection
// that made it, so the connection stays open as long as the session is wanted. Its signals are
// heard on a thread of its own ("portal").

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"
#include "platform/linux/portal/gvariant_ptr.h"
#include "platform/linux/portal/portal_options.h"

namespace nelvora::portal {

// Why a share the desktop closed ended.
inline constexpr const char* SHARE_ENDED = "the desktop ended the screen share";

// Long enough for a person to read the desktop's dialog and answer it.
inline constexpr std::chrono::seconds CONSENT_WAIT{60};

class PortalSession {
public:
    // Blocks until the session runs, is refused, or `wait` has passed without an answer.
    // `restore_token` is a consent kept from an earlier session, where the portal keeps them.
    static Result<std::shared_ptr<PortalSession>> start(const std::optional<std::string>& restore_token,
                                                        std::chrono::milliseconds wait = CONSENT_WAIT);
    // Closes the session, so the next start asks again (or restores).
    ~PortalSession();
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    const StartedStream& stream() const { return stream_; }
    // The stream's size now: the pictures' own once the screen source has seen one (the screen
    // may change size), else the size Start named. Any thread.
    std::pair<int, int> picture_size() const;
    void set_picture_size(int width, int height);
    // The devices the user let through (DEVICE_KEYBOARD | DEVICE_POINTER).
    std::uint32_t devices() const { return devices_; }
    // The consent to hand to the next start; none where the portal keeps none.
    const std::optional<std::string>& restore_token() const { return restore_token_; }
    // A new connection to PipeWire that reaches the stream's node, for the caller to own. Each
    // user needs its own: a copy of the descriptor is the same socket.
    Result<int> open_pipewire_remote();
    const std::string& handle() const { return handle_; }

    // The desktop ended the session (its user stopped the share). Any thread.
    bool closed() const;
    // Called once, on the portal thread, when the desktop ends the session; none after unwatch.
    std::uint64_t watch_closed(std::function<void()> on_closed);
    void unwatch_closed(std::uint64_t id);

    // A RemoteDesktop call of this session, not waiting for its answer. The calls go one at a
    // time, each after the answer to the one before, so they keep their order; moves queued
    // behind each other fold into the newest.
    void notify(const char* method, GVariantPtr args);

    struct State;

private:
    PortalSession();
    Status run(const std::optional<std::string>& restore_token, std::chrono::milliseconds wait);

    std::shared_ptr<State> state_;
    std::string handle_;
    StartedStream stream_;
    std::atomic<std::uint64_t> picture_size_{0};  // width << 32 | height, none yet
    std::uint32_t devices_ = 0;
    std::optional<std::string> restore_token_;
};

}  // namespace nelvora::portal

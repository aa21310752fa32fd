#pragma once
// The screen of a portal session as a picture source: the stream's PipeWire pictures (BGRx in
// memory the compositor shares, sent only when the screen changed) taken as they come, held
// without copying, and compared row by row with the one before. One thread uses it; only wake()
// and the waker may come from others.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/row_spans.h"
#include "platform/linux/portal/portal_session.h"
#include "platform/linux/portal/row_changes.h"
#include "platform/linux/portal/stream_watch.h"

namespace nelvora::portal {

// How long the stream has to send its first picture.
inline constexpr std::chrono::seconds FIRST_PICTURE_WAIT{5};

class PortalScreen {
public:
    // Connects to the session's stream and waits for its first picture.
    static Result<std::unique_ptr<PortalScreen>> open(std::shared_ptr<PortalSession> session);
    ~PortalScreen();
    PortalScreen(const PortalScreen&) = delete;
    PortalScreen& operator=(const PortalScreen&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Blocks until a picture arrives, wake() is called, the stream is lost or `timeout` passed.
    void wait(std::optional<std::chrono::nanoseconds> timeout);
    void wake();
    std::function<void()> waker() const;

    struct Changes {
        bool screen = false;
        bool resized = false;
    };
    // Whether a new picture came (and with another size) since the last call.
    Changes take_changes();
    // Takes the picture take_changes saw; the rows it changed against the one before.
    Result<RowSpans> refresh();
    ScreenImage image() const;

    bool lost() const;
    std::string lost_reason() const;

    struct Shared;

private:
    PortalScreen() = default;

    struct Frame;
    std::shared_ptr<PortalSession> session_;
    std::shared_ptr<Shared> shared_;
    void* pipeline_ = nullptr;  // GstElement*, kept out of this header
    int pipewire_fd_ = -1;  // the source's own connection
    std::uint64_t watch_ = 0;
    std::unique_ptr<StreamWatch> stream_watch_;
    std::unique_ptr<Frame> pending_;  // taken, not yet refreshed
    std::unique_ptr<Frame> current_;  // the picture image() shows
    int width_ = 0;
    int height_ = 0;
};

}  // namespace nelvora::portal

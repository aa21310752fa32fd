/*
 * Builds the Wayland desktop over one portal session. The desktop, the screen source and the input
 * sink all share the session pointer, so the session lives as long as the longest-lived of them.
 * The screen source forwards to the portal screen and has nothing to do for the pointer. The input
 * sink turns each action into a portal call and hands it to the session's notify. open_input
 * requires permission for both keyboard and pointer devices, and the sink's constructor sends a
 * warm-up motion and a Shift tap before any real input.
 */
#include "platform/portal_desktop.h"

#include "platform/linux/portal/portal_input.h"
#include "platform/linux/portal/portal_screen.h"
#include "platform/linux/portal/portal_session.h"

namespace nelvora::platform {

namespace {

using portal::PortalSession;

// The key number of left Shift, used only for the warm-up tap in the input sink's constructor.
constexpr std::uint32_t KEY_LEFTSHIFT_NUMBER = 42;

class PortalScreenSource final : public ScreenSource {
public:
    explicit PortalScreenSource(std::unique_ptr<portal::PortalScreen> screen) : screen_(std::move(screen)) {}

    int width() const override { return screen_->width(); }
    int height() const override { return screen_->height(); }
    void wait(std::optional<std::chrono::nanoseconds> timeout) override { screen_->wait(timeout); }
    void wake() override { screen_->wake(); }
    std::function<void()> waker() const override { return screen_->waker(); }
    ScreenChanges take_changes() override {
        const auto c = screen_->take_changes();
        // Only the screen and resized flags come from the portal; the second field is always false
        // for this source.
        return {c.screen, false, c.resized};
    }
    Result<RowSpans> refresh() override { return screen_->refresh(); }
    ScreenImage image() const override { return screen_->image(); }
    // The compositor draws the pointer into the picture.
    void draw_pointer() override {}
    // Nothing to erase, since the pointer is never drawn by this source.
    void erase_pointer() override {}
    bool lost() const override { return screen_->lost(); }
    std::string lost_reason() const override { return screen_->lost_reason(); }

private:
    std::unique_ptr<portal::PortalScreen> screen_;
};

class PortalInputSink final : public InputSink {
public:
    explicit PortalInputSink(std::shared_ptr<PortalSession> session) : session_(std::move(session)) {
        // A new session's first motion may only enter the surface and its first key only give
        // focus: spend both on nothing.
        const auto [width, height] = session_->picture_size();
        // Moves the pointer to the centre of the picture; for example, a picture 1920 wide gives x
        // 960.0.
        send(portal::pointer_motion_call(session_->handle(), session_->stream().node, width / 2.0, height / 2.0));
        // A Shift press and release changes no text, so it can take the focus-giving key.
        send(portal::keycode_call(session_->handle(), KEY_LEFTSHIFT_NUMBER, true));
        send(portal::keycode_call(session_->handle(), KEY_LEFTSHIFT_NUMBER, false));
    }

    std::optional<ScreenSize> screen_size() override {
        // A closed session gives nullopt, the same condition lost() reports.
        if (session_->closed()) return std::nullopt;
        const auto [width, height] = session_->picture_size();
        return ScreenSize{width, height};
    }
    void move_pointer(int x, int y) override {
        send(portal::pointer_motion_call(session_->handle(), session_->stream().node, x, y));
    }
    void button(unsigned button, bool down) override {
        // When pointer_button_call gives no call for this button, the press or release is dropped.
        if (auto call = portal::pointer_button_call(session_->handle(), button, down)) send(std::move(*call));
    }
    void wheel(const WheelClicks& clicks) override {
        // One call carries every click of the message, rather than one press and release per click
        // as on X.
        if (auto call = portal::wheel_call(session_->handle(), clicks.button, clicks.count)) send(std::move(*call));
    }
    void key(std::uint32_t key_number, bool down) override {
        // The key number goes to the portal unchanged, without the X offset of 8.
        send(portal::keycode_call(session_->handle(), key_number, down));
    }
    void type_keysyms(const std::vector<std::uint32_t>& keysyms) override {
        // Keysyms go to the portal directly, so no keycodes are remapped here.
        for (std::uint32_t keysym : keysyms) {
            send(portal::keysym_call(session_->handle(), keysym, true));
            send(portal::keysym_call(session_->handle(), keysym, false));
        }
    }
    void flush() override {}  // each call leaves at once
    bool lost() const override { return session_->closed(); }
    std::string lost_reason() const override { return portal::SHARE_ENDED; }

private:
    // Every input action leaves through this one notify on the session.
    void send(portal::PortalCall call) { session_->notify(call.method, std::move(call.args)); }

    std::shared_ptr<PortalSession> session_;
};

class PortalDesktop final : public Desktop {
public:
    explicit PortalDesktop(std::shared_ptr<PortalSession> session) : session_(std::move(session)) {}

    Result<std::unique_ptr<ScreenSource>> open_screen() override {
        auto screen = portal::PortalScreen::open(session_);
        if (!screen) return screen.error();
        return std::unique_ptr<ScreenSource>(std::make_unique<PortalScreenSource>(std::move(*screen)));
    }
    Result<std::unique_ptr<InputSink>> open_input() override {
        const std::uint32_t wanted = portal::DEVICE_KEYBOARD | portal::DEVICE_POINTER;
        // Both bits must be granted; missing either one fails with this error.
        if ((session_->devices() & wanted) != wanted) return Error("the desktop did not allow input");
        return std::unique_ptr<InputSink>(std::make_unique<PortalInputSink>(session_));
    }
    // The session's restore token, returned so a later start can reuse the consent.
    std::optional<std::string> consent_token() const override { return session_->restore_token(); }

private:
    std::shared_ptr<PortalSession> session_;
};

}  // namespace

Result<std::shared_ptr<Desktop>> open_portal_desktop(const std::optional<std::string>& consent_token) {
    auto session = PortalSession::start(consent_token);
    // A session that failed to start gives its error, and no desktop is made.
    if (!session) return session.error();
    return std::shared_ptr<Desktop>(std::make_shared<PortalDesktop>(std::move(*session)));
}

}  // namespace nelvora::platform

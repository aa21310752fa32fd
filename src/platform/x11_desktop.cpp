/*
 * Builds the X11 desktop. XDesktop opens a new X screen source or XTEST input sink on each
 * request, and both adapters forward to their X classes. The input sink adds the evdev offset of 8
 * to key numbers and turns each wheel message into repeated presses and releases. X has no consent
 * token, so consent_token always gives nullopt.
 */
#include "platform/x11_desktop.h"

#include "platform/desktop.h"
#include "platform/key_codes.h"
#include "platform/linux/x_screen.h"
#include "platform/linux/xtest_display.h"

namespace nelvora::platform {

namespace {

// An evdev key number plus this offset is the X keycode; for example, 30 becomes 38.
constexpr unsigned X_KEYCODE_OFFSET = 8;

class XScreenSource final : public ScreenSource {
public:
    explicit XScreenSource(x11::XScreen screen) : screen_(std::move(screen)) {}

    int width() const override { return screen_.width(); }
    int height() const override { return screen_.height(); }
    void wait(std::optional<std::chrono::nanoseconds> timeout) override { screen_.wait(timeout); }
    void wake() override { screen_.wake(); }
    std::function<void()> waker() const override { return screen_.waker(); }
    ScreenChanges take_changes() override { return screen_.take_changes(); }
    Result<RowSpans> refresh() override { return screen_.refresh(); }
    ScreenImage image() const override { return screen_.image(); }
    void draw_pointer() override { screen_.draw_pointer(); }
    void erase_pointer() override { screen_.erase_pointer(); }
    // X may not report a pointer warp, so the feed polls check_pointer() for this source.
    bool reports_every_move() const override { return false; }
    bool check_pointer() override { return screen_.check_pointer(); }
    bool lost() const override { return screen_.lost(); }
    std::string lost_reason() const override { return "the X display went away"; }

private:
    x11::XScreen screen_;
};

class XInputSink final : public InputSink {
public:
    explicit XInputSink(x11::XTestDisplay display) : display_(std::move(display)) {}

    std::optional<ScreenSize> screen_size() override {
        auto size = display_.root_size();
        // Gives nullopt when the display is lost or the geometry request fails.
        if (!size) return std::nullopt;
        return ScreenSize{size->width, size->height};
    }
    void move_pointer(int x, int y) override { display_.move_pointer(x, y); }
    void button(unsigned button, bool down) override { display_.button(button, down); }
    void wheel(const WheelClicks& clicks) override {
        // One press and release per click; for example, {4, 3} gives three clicks up. A wheel
        // button above the pointer's button count is dropped by button().
        for (unsigned i = 0; i < clicks.count; ++i) {
            display_.button(clicks.button, true);
            display_.button(clicks.button, false);
        }
    }
    // Adds the evdev offset, so key() then checks the result against the server's keycode range.
    void key(std::uint32_t key_number, bool down) override { display_.key(key_number + X_KEYCODE_OFFSET, down); }
    void type_keysyms(const std::vector<std::uint32_t>& keysyms) override { display_.type_keysyms(keysyms); }
    void flush() override { display_.flush(); }
    bool lost() const override { return display_.lost(); }
    std::string lost_reason() const override { return "lost the X display"; }

private:
    x11::XTestDisplay display_;
};

class XDesktop final : public Desktop {
public:
    // Each call opens a new X connection of its own.
    Result<std::unique_ptr<ScreenSource>> open_screen() override { return open_x_screen_source(); }
    Result<std::unique_ptr<InputSink>> open_input() override { return open_x_input_sink(); }
    std::optional<std::string> consent_token() const override { return std::nullopt; }
};

}  // namespace

std::optional<unsigned> x_keycode_for(std::string_view name) {
    // Names without a key number give nullopt.
    auto number = key_number_for(name);
    if (!number) return std::nullopt;
    return *number + X_KEYCODE_OFFSET;
}

Result<std::unique_ptr<ScreenSource>> open_x_screen_source() {
    auto screen = x11::XScreen::open();
    if (!screen) return screen.error();
    return std::unique_ptr<ScreenSource>(std::make_unique<XScreenSource>(std::move(*screen)));
}

Result<std::unique_ptr<InputSink>> open_x_input_sink() {
    auto display = x11::XTestDisplay::open();
    if (!display) return display.error();
    return std::unique_ptr<InputSink>(std::make_unique<XInputSink>(std::move(*display)));
}

// Nothing is opened here; connections are made only when a screen source or input sink is
// requested.
std::shared_ptr<Desktop> x11_desktop() { return std::make_shared<XDesktop>(); }

}  // namespace nelvora::platform

// The injector over a sink that is not X: what each message becomes, in the sink's own terms.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/input_injector.h"

namespace nelvora::platform {
namespace {

using Msg = protocol::PeerMsg;

struct Recorded {
    std::vector<std::string> calls;
    bool lost = false;
};

class RecordingSink final : public InputSink {
public:
    explicit RecordingSink(std::shared_ptr<Recorded> out) : out_(std::move(out)) {}
    std::optional<ScreenSize> screen_size() override { return ScreenSize{1001, 501}; }
    void move_pointer(int x, int y) override { add("move " + std::to_string(x) + "," + std::to_string(y)); }
    void button(unsigned b, bool down) override { add("button " + std::to_string(b) + (down ? " down" : " up")); }
    void wheel(const WheelClicks& c) override {
        add("wheel " + std::to_string(c.button) + "x" + std::to_string(c.count));
    }
    void key(std::uint32_t n, bool down) override { add("key " + std::to_string(n) + (down ? " down" : " up")); }
    void type_keysyms(const std::vector<std::uint32_t>& k) override { add("keysyms " + std::to_string(k.size())); }
    void flush() override { add("flush"); }
    bool lost() const override { return out_->lost; }
    std::string lost_reason() const override { return "the desktop ended the screen share"; }

private:
    void add(std::string call) { out_->calls.push_back(std::move(call)); }
    std::shared_ptr<Recorded> out_;
};

std::unique_ptr<InputInjector> injector_over(const std::shared_ptr<Recorded>& out) {
    return std::make_unique<InputInjector>(std::unique_ptr<InputSink>(std::make_unique<RecordingSink>(out)));
}

TEST(InjectorOverASink, SendsKeyNumbersPixelsAndButtonsAndReleasesWhatAGoneSessionHeld) {
    auto out = std::make_shared<Recorded>();
    auto injector = injector_over(out);
    injector->handle_batch({
        InputFrom{"a", Msg::Mm{0.5, 1.0}},
        InputFrom{"a", Msg::Md{2, 0.0, 0.0}},   // secondary, at the corner
        InputFrom{"a", Msg::Kd{"KeyA", false}},  // key number 30
        InputFrom{"b", Msg::Kd{"ShiftLeft", false}},
        InputFrom{"a", Msg::Wh{0, -2}},  // two notches up
        InputFrom{"a", Msg::Text{"hi"}},
        ReleaseAll{"a"},
    });
    EXPECT_EQ(out->calls, (std::vector<std::string>{"move 500,500", "move 0,0", "button 3 down", "key 30 down",
                                                    "key 42 down", "wheel 4x2", "keysyms 2", "key 30 up",
                                                    "button 3 up", "flush"}));
    out->calls.clear();
    injector.reset();  // what is still held goes up when injection stops
    EXPECT_EQ(out->calls, (std::vector<std::string>{"key 42 up", "flush"}));
}

TEST(InjectorOverASink, SaysOnceWhyInputIsDroppedWhenTheSinkIsLostOrMissing) {
    auto out = std::make_shared<Recorded>();
    auto injector = injector_over(out);
    out->lost = true;
    ::testing::internal::CaptureStderr();
    injector->inject_input("a", Msg::Kd{"KeyA", false});
    injector->inject_input("a", Msg::Kd{"KeyB", false});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "input: the desktop ended the screen share; input is dropped\n");
    EXPECT_FALSE(injector->connected());

    ::testing::internal::CaptureStderr();
    InputInjector without(Error("the desktop did not allow input"));
    without.inject_input("a", Msg::Kd{"KeyA", false});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "input: the desktop did not allow input; input is dropped\n");
}

}  // namespace
}  // namespace nelvora::platform

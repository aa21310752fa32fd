#pragma once
// Turns the controllers' input messages into pointer and keyboard input through the desktop's
// input sink.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/held_input.h"
#include "platform/input_item.h"
#include "core/result.h"
#include "platform/input_sink.h"
#include "platform/wheel_clicks.h"
#include "protocol/peer_msg.h"

namespace nelvora::platform {

class InputInjector {
public:
    // Opens the default X display. Without one it says so once on standard error and drops all input.
    InputInjector();
    // Injects through `sink`; when it could not be opened, says why once and drops all input.
    explicit InputInjector(Result<std::unique_ptr<InputSink>> sink);
    // Releases whatever the sessions still hold: input must not stay pressed once injection stops.
    ~InputInjector();
    InputInjector(const InputInjector&) = delete;
    InputInjector& operator=(const InputInjector&) = delete;

    void handle(InputItem item);
    // Every item in order, then one wait for the X server to have handled them all.
    void handle_batch(std::vector<InputItem> items);

    // Injects one message of `session`; kinds that are not input are ignored.
    void inject_input(const std::string& session, protocol::PeerMsg msg);

    // Releases what `session` still holds that no other session holds, and forgets the session.
    void release_all(const std::string& session);

    bool connected() const { return sink_ != nullptr; }

private:
    // Sent, not yet waited for: finish() does that.
    void apply(InputItem item);
    void inject(const std::string& session, protocol::PeerMsg msg);
    void release(const std::string& session);
    void move_to(double x, double y);
    void press(const std::string& session, unsigned button, bool down);
    void key(const std::string& session, const std::string& code, bool down);
    void send_releases(const HeldInput::Released& released);
    void finish();

    std::unique_ptr<InputSink> sink_;
    HeldInput held_;
    std::map<std::string, WheelAccumulator> wheels_;
    std::optional<ScreenSize> root_size_;  // asked once until the next finish(): the screen may change size
};

}  // namespace nelvora::platform

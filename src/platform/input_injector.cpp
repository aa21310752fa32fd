/*
 * Turns peer input messages into calls on an InputSink, and tracks held keys, held buttons and
 * wheel state per session. Each public entry point does its work and then calls finish. finish
 * flushes the sink and drops the cached screen size. Once the sink reports itself lost, finish
 * discards it, and all later input is ignored. Ending a session, or destroying the injector,
 * releases only what no other session still holds.
 */
#include "platform/input_injector.h"

#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/key_codes.h"
#include "platform/pointer_mapping.h"
#include "platform/text_keysyms.h"
#include "platform/x11_desktop.h"

namespace nelvora::platform {

InputInjector::InputInjector() : InputInjector(open_x_input_sink()) {}

InputInjector::InputInjector(Result<std::unique_ptr<InputSink>> sink) {
    if (!sink) {
        // With sink_ left empty, inject and send_releases return at once, so input is dropped
        // rather than failing.
        std::fprintf(stderr, "input: %s; input is dropped\n", sink.error().display().c_str());
        return;
    }
    sink_ = std::move(*sink);
}

InputInjector::~InputInjector() {
    // Lets go of everything any session still holds before the last flush, so nothing stays
    // pressed on the desktop.
    send_releases(held_.release_everything());
    finish();
}

void InputInjector::handle(InputItem item) {
    apply(std::move(item));
    finish();
}

void InputInjector::handle_batch(std::vector<InputItem> items) {
    // A batch flushes once at its end, not after each item.
    for (auto& item : items) apply(std::move(item));
    finish();
}

void InputInjector::inject_input(const std::string& session, protocol::PeerMsg msg) {
    inject(session, std::move(msg));
    finish();
}

void InputInjector::release_all(const std::string& session) {
    release(session);
    finish();
}

void InputInjector::apply(InputItem item) {
    if (auto* from = std::get_if<InputFrom>(&item)) {
        inject(from->session, std::move(from->msg));
    } else {
        release(std::get<ReleaseAll>(item).session);
    }
}

void InputInjector::inject(const std::string& session, protocol::PeerMsg msg) {
    if (!sink_) return;
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, protocol::PeerMsg::Mm>) {
                move_to(m.x, m.y);
            } else if constexpr (std::is_same_v<M, protocol::PeerMsg::Md> || std::is_same_v<M, protocol::PeerMsg::Mu>) {
                // The button acts where the move before it put the pointer.
                move_to(m.x, m.y);
                press(session, x_button_for(m.b), std::is_same_v<M, protocol::PeerMsg::Md>);
            } else if constexpr (std::is_same_v<M, protocol::PeerMsg::Wh>) {
                // wheels_ keeps one object per session, made on first use and erased on release.
                // Each value its add returns is sent as one wheel call.
                for (const auto& clicks : wheels_[session].add(wheel_mouse_data(m.dx, m.dy))) sink_->wheel(clicks);
            } else if constexpr (std::is_same_v<M, protocol::PeerMsg::Kd>) {
                key(session, m.code, true);  // a repeat is one more press
            } else if constexpr (std::is_same_v<M, protocol::PeerMsg::Ku>) {
                key(session, m.code, false);
            } else if constexpr (std::is_same_v<M, protocol::PeerMsg::Text>) {
                // Typed text is not recorded in held_, so releasing a session never touches it.
                sink_->type_keysyms(keysyms_for_text(m.s));
            }
        },
        static_cast<protocol::PeerMsg::variant&>(msg));
}

void InputInjector::release(const std::string& session) {
    wheels_.erase(session);
    send_releases(held_.release_session(session));
}

void InputInjector::send_releases(const HeldInput::Released& released) {
    if (!sink_) return;
    for (unsigned number : released.keys) sink_->key(number, false);
    for (unsigned button : released.buttons) sink_->button(button, false);
}

void InputInjector::move_to(double x, double y) {
    // Fetched once per handled call and reset in finish, so a resize shows on the next call.
    // Without a size, the move is dropped.
    if (!root_size_) root_size_ = sink_->screen_size();
    if (!root_size_) return;
    sink_->move_pointer(root_pixel(absolute_coordinate(x), root_size_->width),
                           root_pixel(absolute_coordinate(y), root_size_->height));
}

void InputInjector::press(const std::string& session, unsigned button, bool down) {
    down ? held_.press_button(session, button) : held_.release_button(session, button);
    sink_->button(button, down);
}

void InputInjector::key(const std::string& session, const std::string& code, bool down) {
    auto number = key_number_for(code);
    // An unknown code is neither tracked nor sent.
    if (!number) return;
    down ? held_.press_key(session, *number) : held_.release_key(session, *number);
    sink_->key(*number, down);
}

void InputInjector::finish() {
    root_size_.reset();
    if (!sink_) return;
    sink_->flush();
    if (sink_->lost()) {
        std::fprintf(stderr, "input: %s; input is dropped\n", sink_->lost_reason().c_str());
        sink_.reset();
    }
}

}  // namespace nelvora::platform

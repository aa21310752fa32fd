#include "platform/input_injector.h"

#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/key_codes.h"
#include "platform/pointer_mapping.h"
#include "platform/text_keysyms.h"

namespace nelvora::platform {

InputInjector::InputInjector() {
    auto opened = x11::XTestDisplay::open();
    if (!opened) {
        std::fprintf(stderr, "input: %s; input is dropped\n", opened.error().display().c_str());
        return;
    }
    display_.emplace(std::move(opened).value());
}

InputInjector::~InputInjector() {
    send_releases(held_.release_everything());
    finish();
}

void InputInjector::handle(InputItem item) {
    apply(std::move(item));
    finish();
}

void InputInjector::handle_batch(std::vector<InputItem> items) {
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
    if (!display_) return;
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
                for (const auto& clicks : wheels_[session].add(wheel_mouse_data(m.dx, m.dy))) {
                    for (unsigned i = 0; i < clicks.count; ++i) {
                        display_->button(clicks.button, true);
                        display_->button(clicks.button, false);
                    }
                }
            } else if constexpr (std::is_same_v<M, protocol::PeerMsg::Kd>) {
                key(session, m.code, true);  // a repeat is one more press
            } else if constexpr (std::is_same_v<M, protocol::PeerMsg::Ku>) {
                key(session, m.code, false);
            } else if constexpr (std::is_same_v<M, protocol::PeerMsg::Text>) {
                display_->type_keysyms(keysyms_for_text(m.s));
            }
        },
        static_cast<protocol::PeerMsg::variant&>(msg));
}

void InputInjector::release(const std::string& session) {
    wheels_.erase(session);
    send_releases(held_.release_session(session));
}

void InputInjector::send_releases(const HeldInput::Released& released) {
    if (!display_) return;
    for (unsigned keycode : released.keys) display_->key(keycode, false);
    for (unsigned button : released.buttons) display_->button(button, false);
}

void InputInjector::move_to(double x, double y) {
    if (!root_size_) root_size_ = display_->root_size();
    if (!root_size_) return;
    display_->move_pointer(root_pixel(absolute_coordinate(x), root_size_->width),
                           root_pixel(absolute_coordinate(y), root_size_->height));
}

void InputInjector::press(const std::string& session, unsigned button, bool down) {
    down ? held_.press_button(session, button) : held_.release_button(session, button);
    display_->button(button, down);
}

void InputInjector::key(const std::string& session, const std::string& code, bool down) {
    auto keycode = x_keycode_for(code);
    if (!keycode) return;
    down ? held_.press_key(session, *keycode) : held_.release_key(session, *keycode);
    display_->key(*keycode, down);
}

void InputInjector::finish() {
    root_size_.reset();
    if (!display_) return;
    display_->flush();
    if (display_->lost()) {
        std::fprintf(stderr, "input: lost the X display; input is dropped\n");
        display_.reset();
    }
}

}  // namespace nelvora::platform

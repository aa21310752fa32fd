/*
 * Keeps, per session, the sets of pressed keycodes and buttons. A session's entry is erased once
 * both sets are empty, so held_ lists only sessions still holding something. Releasing a session
 * reports only values no other session holds, so a key shared with another session stays down.
 */
#include "platform/held_input.h"

namespace nelvora::platform {

void HeldInput::release_key(const std::string& session, unsigned keycode) {
    auto it = held_.find(session);
    if (it == held_.end()) return;
    it->second.keys.erase(keycode);
    forget_if_empty(it);
}

void HeldInput::release_button(const std::string& session, unsigned button) {
    auto it = held_.find(session);
    if (it == held_.end()) return;
    it->second.buttons.erase(button);
    forget_if_empty(it);
}

HeldInput::Released HeldInput::release_session(const std::string& session) {
    Released out;
    // extract takes the session out of held_ first, so held_elsewhere below scans only the other
    // sessions.
    auto node = held_.extract(session);
    if (node.empty()) return out;
    const Held& gone = node.mapped();
    // member points to Held::keys or Held::buttons, so one scan serves both. Each value costs a
    // pass over every remaining session.
    auto held_elsewhere = [&](auto member, unsigned value) {
        for (const auto& [_, other] : held_) {
            if ((other.*member).count(value) != 0) return true;
        }
        return false;
    };
    for (unsigned key : gone.keys) {
        if (!held_elsewhere(&Held::keys, key)) out.keys.push_back(key);
    }
    for (unsigned button : gone.buttons) {
        if (!held_elsewhere(&Held::buttons, button)) out.buttons.push_back(button);
    }
    return out;
}

HeldInput::Released HeldInput::release_everything() {
    std::set<unsigned> keys, buttons;
    for (const auto& [_, held] : held_) {
        keys.insert(held.keys.begin(), held.keys.end());
        buttons.insert(held.buttons.begin(), held.buttons.end());
    }
    held_.clear();
    return {{keys.begin(), keys.end()}, {buttons.begin(), buttons.end()}};
}

void HeldInput::forget_if_empty(std::map<std::string, Held>::iterator it) {
    if (it->second.keys.empty() && it->second.buttons.empty()) held_.erase(it);
}

}  // namespace nelvora::platform

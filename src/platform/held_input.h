#pragma once
// Which keys and buttons each controller's session holds down, so they can be let go when it ends.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace nelvora::platform {

class HeldInput {
public:
    void press_key(const std::string& session, unsigned keycode) { held_[session].keys.insert(keycode); }
    void release_key(const std::string& session, unsigned keycode);
    void press_button(const std::string& session, unsigned button) { held_[session].buttons.insert(button); }
    void release_button(const std::string& session, unsigned button);

    struct Released {
        std::vector<unsigned> keys;
        std::vector<unsigned> buttons;
        bool operator==(const Released&) const = default;
    };
    // Forgets the session and gives what it held that no other session still holds, in ascending order.
    Released release_session(const std::string& session);
    // Forgets every session and gives all that any of them held, in ascending order.
    Released release_everything();

private:
    struct Held {
        std::set<unsigned> keys;
        std::set<unsigned> buttons;
    };
    void forget_if_empty(std::map<std::string, Held>::iterator it);

    std::map<std::string, Held> held_;
};

}  // namespace nelvora::platform

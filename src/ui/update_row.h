#pragma once
// The update row at the foot of the home screen: the version and the self-updater's state.

#include <string>
#include <variant>
#include <vector>

#include "ui/app.h"

namespace nelvora::ui {

// The widgets after the version label, left to right.
namespace update_item {
struct CheckButton {
    bool operator==(const CheckButton&) const = default;
};
struct RestartButton {
    std::string version;  // handed to the installer
    bool operator==(const RestartButton&) const = default;
};
struct Spinner {
    bool operator==(const Spinner&) const = default;
};
struct Label {  // small
    std::string text;
    Rgb colour;
    bool operator==(const Label& other) const {
        return text == other.text && colour.r == other.colour.r && colour.g == other.colour.g &&
               colour.b == other.colour.b;
    }
};
}  // namespace update_item
using UpdateItem =
    std::variant<update_item::CheckButton, update_item::RestartButton, update_item::Spinner, update_item::Label>;

// "Version 0.1.2".
std::string version_label();

std::vector<UpdateItem> update_row_items(const UpdateStatus& status);

// "Check for updates": re-arms the automatic restart, then starts a check (refused while one is
// pending or an update is ready).
void check_for_updates(App& app);

// Draws the row from `status`, a copy taken under the slot's lock.
void update_row(App& app, const UpdateStatus& status);

}  // namespace nelvora::ui

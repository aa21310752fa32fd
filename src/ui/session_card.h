#pragma once
// The session card's body, the password dialog: shown while dialling another device. The card
// itself is `session_card` (app.h), in one of its `DialogMode`s.

#include <string_view>

#include "ui/app.h"

namespace nelvora::ui {

// The line under the dialled ID.
struct DialogLine {
    std::string_view text;
    Rgb colour;
};
DialogLine dialog_line(DialogMode mode);

// Whether the mode shows the password field and Connect.
bool dialog_asks_password(DialogMode mode);

// Connect or Enter: with a non-empty field, takes its text, sends it and shows the connecting
// view; an empty field does nothing. Returns whether it sent.
bool submit_password(App& app);

// Draws the dialog's content, each item centred horizontally.
void password_dialog(App& app, DialogMode mode);

}  // namespace nelvora::ui

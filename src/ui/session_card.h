#pragma once
// The session card's body, the password dialog: shown while dialling another device. The card
// itself is `session_card` (app.h); its mode is 0 (asking), 1 (asking again after a wrong
// password) or 2 (connecting).

#include <string_view>

#include "ui/app.h"

namespace nelvora::ui {

inline constexpr int DIALOG_ASK = 0;
inline constexpr int DIALOG_WRONG = 1;
inline constexpr int DIALOG_CONNECTING = 2;

// The line under the dialled ID.
struct DialogLine {
    std::string_view text;
    Rgb colour;
};
DialogLine dialog_line(int mode);

// Whether the mode shows the password field and Connect.
bool dialog_asks_password(int mode);

// Connect or Enter: with a non-empty field, takes its text, sends it and shows the connecting
// view; an empty field does nothing. Returns whether it sent.
bool submit_password(App& app);

// Draws the dialog's content, each item centred horizontally.
void password_dialog(App& app, int mode);

}  // namespace nelvora::ui

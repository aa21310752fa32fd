// The session card: the dialled ID with the password field, or a spinner while connecting.

#include "ui/session_card.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/screen_style.h"
#include "ui/widgets.h"

namespace nelvora::ui {

DialogLine dialog_line(DialogMode mode) {
    switch (mode) {
    case DialogMode::WrongPassword: return {"Wrong password, try again.", RED};
    case DialogMode::Connecting: return {"Connecting…", GREY};
    case DialogMode::Ask: break;
    }
    return {"Enter the password shown on that device.", GREY};
}

bool dialog_asks_password(DialogMode mode) { return mode != DialogMode::Connecting; }

bool submit_password(App& app) {
    if (app.password_input.empty()) return false;
    std::string password = std::move(app.password_input);
    app.password_input.clear();
    send_command(app, ui_command::Password{std::move(password)});
    app.view = ViewState::Connecting{};
    return true;
}

namespace {

constexpr float FIELD_WIDTH = 220.0f;
constexpr float SPINNER_SIZE = 24.0f;

// Moves the cursor so that an item `width` wide sits in the middle of the available width.
void centre_next(float width) {
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) * 0.5f);
}

void centred_label(ImFont* font, std::string_view text, const Rgb* colour = nullptr) {
    centre_next(text_width(font, text));
    label(font, text, colour);
}

}  // namespace

void password_dialog(App& app, DialogMode mode) {
    const UiFonts fonts = app.toolkit ? app.toolkit->fonts : UiFonts{};
    vertical_space(round_to_32nd(ImGui::GetContentRegionAvail().y * 0.28f));
    centred_label(fonts.mono_bold_26, format_id(app.dialled));
    vertical_space(10);

    const DialogLine line = dialog_line(mode);
    if (!dialog_asks_password(mode)) {
        centre_next(SPINNER_SIZE);
        if (app.toolkit) spinner(*app.toolkit, SPINNER_SIZE, GREY.u32());
        centred_label(nullptr, line.text, &line.colour);
    } else {
        centred_label(nullptr, line.text, &line.colour);
        centre_next(FIELD_WIDTH);
        // Keep the field focused so typing always lands in it; not while another item (a button
        // being pressed) holds the input. The focus lands a frame later, so ask for that frame now
        // rather than on the next key, which would otherwise reach no field.
        if (!ImGui::IsAnyItemActive()) {
            ImGui::SetKeyboardFocusHere();
            if (app.toolkit) app.toolkit->animate = true;
        }
        ImGui::SetNextItemWidth(FIELD_WIDTH);
        {
            OutlinedInputs outlined;
            ImGui::InputTextWithHint("##password", "Password", &app.password_input, ImGuiInputTextFlags_Password);
        }
        const bool enter = enter_pressed();
        centre_next(button_width(fonts.strong, "Connect"));
        const bool clicked = primary_button(fonts, "Connect");
        if (clicked || enter) submit_password(app);
    }

    vertical_space(6);
    centre_next(button_width(nullptr, "Cancel"));
    if (ImGui::Button("Cancel")) send_command(app, ui_command::Disconnect{});
}

void session_card(App& app, DialogMode mode) { password_dialog(app, mode); }

}  // namespace nelvora::ui

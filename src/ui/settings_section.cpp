// The Settings section: what each control sends, then the drawing.

#include "ui/settings_section.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "core/text.h"
#include "ui/screen_style.h"

namespace nelvora::ui {

// A byte counts unless its top two bits are 10, so lead bytes and ASCII count. For example, "é1"
// (C3 A9 31) counts 2.
std::size_t count_scalar_values(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

bool can_set_permanent_password(std::string_view typed) {
    // The count is of characters, not bytes: eight two-byte characters (16 bytes) pass, while
    // seven ASCII ones fail.
    return count_scalar_values(typed) >= MIN_PERMANENT_PASSWORD;
}

// Only the typed text is trimmed; the saved value is compared as it stands.
bool can_apply_server(std::string_view typed, std::string_view saved) { return trim_unicode(typed) != saved; }

void set_permanent_password(App& app) {
    std::string password = std::move(app.new_password_input);
    // clear() leaves the field definitely empty after the move, so it shows blank on the next
    // frame.
    app.new_password_input.clear();
    send_command(app, ui_command::SetPermanentPassword{std::move(password)});
}

void remove_permanent_password(App& app) {
    send_command(app, ui_command::SetPermanentPassword{std::nullopt});
}

void set_ask_before_allow(App& app, bool ask) {
    // The local config changes before the command is sent, so the checkbox shows the new state at
    // once.
    app.config.ask_before_allow = ask;
    send_command(app, ui_command::SetAskBeforeAllow{ask});
}

void apply_server(App& app) { send_command(app, ui_command::SetServer{app.server_input}); }

namespace {

constexpr float NEW_PASSWORD_WIDTH = 220.0f;
constexpr float SERVER_FIELD_WIDTH = 260.0f;

void permanent_password_row(App& app) {
    ImGui::AlignTextToFramePadding();
    label(nullptr, "A permanent password is set.");
    ImGui::SameLine();
    if (ImGui::Button("Remove")) remove_permanent_password(app);
}

void new_password_row(App& app) {
    ImGui::SetNextItemWidth(NEW_PASSWORD_WIDTH);
    {
        OutlinedInputs outlined;
        ImGui::InputTextWithHint("##new-password", "New password (8+ characters)", &app.new_password_input,
                                 ImGuiInputTextFlags_Password);
    }
    ImGui::SameLine();
    // The rule is evaluated on the field's text as it is after this frame's input.
    const bool can_set = can_set_permanent_password(app.new_password_input);
    ImGui::BeginDisabled(!can_set);
    // Keyboard navigation can press a disabled item; the rule is checked again here.
    if (ImGui::Button("Set") && can_set) set_permanent_password(app);
    ImGui::EndDisabled();
}

void server_field(App& app) {
    ImGui::SetNextItemWidth(SERVER_FIELD_WIDTH);
    // No EnterReturnsTrue: Enter applies nothing, only the button does.
    {
        OutlinedInputs outlined;
        ImGui::InputTextWithHint("##server", "Automatic", &app.server_input);
    }
    ImGui::SameLine();
    const bool can_apply = can_apply_server(app.server_input, app.config.server);
    ImGui::BeginDisabled(!can_apply);
    if (ImGui::Button("Apply") && can_apply) apply_server(app);
    ImGui::EndDisabled();
}

}  // namespace

void settings_section(App& app) {
    const UiFonts fonts = app.toolkit ? app.toolkit->fonts : UiFonts{};
    label(fonts.strong, "Unattended access");
    // The new-password row below is drawn in both branches.
    if (app.config.permanent_k1) {
        permanent_password_row(app);
    } else {
        label(fonts.small, "Set a permanent password to reach this device without reading the one-time password.",
              GREY, true);
    }
    new_password_row(app);
    // The checkbox edits a local copy; app.config changes only through set_ask_before_allow, which
    // also sends the command, so a click never updates one without the other.
    bool ask = app.config.ask_before_allow;
    bool toggled = false;
    {
        OutlinedInputs outlined;
        toggled = ImGui::Checkbox("Ask me before each connection", &ask);
    }
    if (toggled) set_ask_before_allow(app, ask);
    vertical_space(6);
    label(fonts.strong, "Server");
    label(fonts.small, "Leave empty to use the official server, or enter your own (wss://…).", GREY, true);
    server_field(app);
}

}  // namespace nelvora::ui

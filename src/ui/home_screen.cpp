// The home screen: this device's ID and password, requests, controllers, the connect field,
// then Settings and the update row.

#include "ui/home_screen.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "core/overloaded.h"
#include "ui/screen_style.h"
#include "ui/settings_section.h"
#include "ui/update_row.h"

namespace nelvora::ui {

// Each alternative of ServerStatus maps to a fixed text and colour; the Overloaded set has no
// catch-all lambda, so a further alternative would stop this visit from compiling until it is
// given a look.
StatusLook status_look(const ServerStatus& server) {
    return std::visit(Overloaded{
                          [](const server_status::Connecting&) { return StatusLook{"Connecting…", GREY}; },
                          [](const server_status::Online&) { return StatusLook{"Ready", ACCENT}; },
                          [](const server_status::Offline&) { return StatusLook{"Offline", RED}; },
                      },
                      server);
}

// Only Offline gives a banner. An empty reason gets the lookup hint; a reason such as "timed out"
// gives "Cannot reach the server: timed out. Retrying…".
std::optional<std::string> server_banner_text(const ServerStatus& server) {
    const auto* offline = std::get_if<server_status::Offline>(&server);
    if (!offline) return std::nullopt;
    if (offline->reason.empty()) return "Looking up the server… If this stays, set one under Settings.";
    return "Cannot reach the server: " + offline->reason + ". Retrying…";
}

// format_id groups the digits from the left, so "1234567" shows as "123 456 7"; every state other
// than Online shows the dash placeholder.
std::string device_id_text(const ServerStatus& server) {
    if (const auto* online = std::get_if<server_status::Online>(&server)) return format_id(online->id);
    return "— — —";
}

// Only spaces are removed, so "123 456 7" becomes "1234567". device_id_row offers Copy only while
// online, so the dashes never reach the clipboard.
std::string id_for_clipboard(std::string_view shown) {
    std::string out;
    for (char c : shown) {
        if (c != ' ') out.push_back(c);
    }
    return out;
}

std::string request_title(const IncomingRequest& request) {
    return (request.from ? format_id(*request.from) : std::string("A device")) + " wants to control this device";
}

std::string controller_label(const ControllerInfo& controller) {
    return controller.from ? format_id(*controller.from) : std::string("Unknown device");
}

// Returns copies in their original order; controllers not yet connected are left out.
std::vector<ControllerInfo> connected_controllers(const std::vector<ControllerInfo>& controllers) {
    std::vector<ControllerInfo> out;
    std::copy_if(controllers.begin(), controllers.end(), std::back_inserter(out),
                 [](const ControllerInfo& info) { return info.connected; });
    return out;
}

UiCommand answer_command(const IncomingRequest& request, bool allow) {
    return ui_command::Answer{request.session, allow};
}

UiCommand kick_command(const ControllerInfo& controller) { return ui_command::Kick{controller.session}; }

// The field is set to the grouped form first, then connect_to_remote_id is called.
void pick_recent(App& app, std::string_view id) {
    app.remote_id = format_id(id);
    connect_to_remote_id(app);
}

namespace {

// The dot gets a 10-point-wide slot, and its 4-point radius fits inside it.
constexpr float DOT_AREA = 10.0f;
constexpr float DOT_RADIUS = 4.0f;
// Room the Connect button keeps beside the Remote ID field.
constexpr float CONNECT_ROOM = 110.0f;

// Drawn into the title row from the right end: the text, then the dot to its left, both
// centred on the title's line.
void status_dot(const ServerStatus& server, float row_top, float row_height) {
    // Worked example: right edge 600 and text width 40 put the text at 560; with 8 points of
    // spacing the slot starts at 542, so the dot is centred at x 547.
    StatusLook look = status_look(server);
    float right = ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x;
    float text_w = text_width(nullptr, look.text);
    float text_x = right - text_w;
    float dot_x = text_x - ImGui::GetStyle().ItemSpacing.x - DOT_AREA;

    // The text is centred vertically on the title row: a 26-point row with a 14-point font starts
    // the text 6 points below the row top.
    ImGui::SetCursorScreenPos(ImVec2(text_x, row_top + (row_height - ImGui::GetFontSize()) * 0.5f));
    label(nullptr, look.text, look.colour);
    ImVec2 centre(round_to_32nd(dot_x + DOT_AREA * 0.5f), round_to_32nd(row_top + row_height * 0.5f));
    ImGui::GetWindowDrawList()->AddCircleFilled(centre, DOT_RADIUS, look.colour.u32());
}

void title_bar(App& app, const UiFonts& fonts) {
    // The row top is taken before the title label, and the cursor after it, so status_dot's own
    // cursor moves can be undone.
    ImVec2 start = ImGui::GetCursorScreenPos();
    label(fonts.title, "Nelvora");
    float row_height = ImGui::GetItemRectSize().y;
    ImVec2 next = ImGui::GetCursorScreenPos();
    status_dot(app.server, start.y, row_height);
    // The status was placed by hand; the next row starts below the title as if it were alone.
    ImGui::SetCursorScreenPos(next);
}

void notice_banner(App& app, const std::string& text) {
    WrapRow row;  // notice_row
    ImGui::AlignTextToFramePadding();
    label(nullptr, text, nullptr, true);
    // The Dismiss button's width is reserved before it is placed, so it drops to a new line when
    // the notice text leaves no room beside it.
    wrap_next(row, button_width(nullptr, "Dismiss"));
    if (ImGui::Button("Dismiss")) app.notice.reset();
}

// Both buttons answer the same request's session; only allow differs.
void request_buttons(App& app, const UiFonts& fonts, const IncomingRequest& request) {
    if (primary_button(fonts, "Allow")) send_command(app, answer_command(request, true));
    ImGui::SameLine();
    if (ImGui::Button("Deny")) send_command(app, answer_command(request, false));
}

void incoming_request_card(App& app, const UiFonts& fonts, const IncomingRequest& request) {
    label(fonts.strong, request_title(request), nullptr, true);
    request_buttons(app, fonts, request);
}

void device_id_row(App& app, const UiFonts& fonts) {
    std::string shown = device_id_text(app.server);
    label(fonts.mono_bold_30, shown);
    // Only an online ID gets a Copy button; the dash placeholder stands alone.
    if (!std::holds_alternative<server_status::Online>(app.server)) return;
    float id_top = ImGui::GetItemRectMin().y;
    float id_height = ImGui::GetItemRectSize().y;
    ImGui::SameLine();
    // The button is centred on the large ID line: a 36-point line and a 26-point frame put it 5
    // points below the line's top.
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, id_top + (id_height - ImGui::GetFrameHeight()) * 0.5f));
    if (ImGui::Button("Copy##id")) ImGui::SetClipboardText(id_for_clipboard(shown).c_str());
    // The cursor is moved back to the left of the row, just under the ID line plus one item gap,
    // so the next row does not sit beside the button.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, id_top + id_height + ImGui::GetStyle().ItemSpacing.y));
}

void one_time_password_row(App& app, const UiFonts& fonts) {
    ImGui::AlignTextToFramePadding();
    label(nullptr, "Password", GREY);
    ImGui::SameLine();
    label(fonts.mono_16, app.password);
    ImGui::SameLine();
    if (ImGui::Button("Copy##password")) ImGui::SetClipboardText(app.password.c_str());
    ImGui::SameLine();
    if (ImGui::Button("New")) send_command(app, ui_command::NewPassword{});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Generate a new one-time password");
}

void this_device_card(App& app, const UiFonts& fonts) {
    label(fonts.small, "THIS DEVICE", GREY);
    device_id_row(app, fonts);
    one_time_password_row(app, fonts);
    label(fonts.small, "Share these to let someone control this device.", GREY, true);
}

void controller_row(App& app, const ControllerInfo& controller) {
    ImGui::AlignTextToFramePadding();
    label(nullptr, controller_label(controller));
    ImGui::SameLine();
    if (ImGui::Button("Disconnect")) send_command(app, kick_command(controller));
}

void controllers_card(App& app, const UiFonts& fonts, const std::vector<ControllerInfo>& list) {
    label(fonts.small, "BEING CONTROLLED BY", ACCENT);
    for (const ControllerInfo& controller : list) {
        // Every row's button is labelled "Disconnect", so the session string keeps their ImGui IDs
        // apart; two controllers with the same session would share one ID.
        ImGui::PushID(controller.session.c_str());
        controller_row(app, controller);
        ImGui::PopID();
    }
}

void remote_id_row(App& app, const UiFonts& fonts, bool& connect) {
    // The width is clamped to 1 because ImGui reads zero as the default width and negatives as
    // offsets from the right edge, which would happen in a window less than 110 points wide.
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - CONNECT_ROOM));
    {
        OutlinedInputs outlined;
        ImGui::InputTextWithHint("##remote-id", "Remote ID", &app.remote_id);
    }
    // Enter connects when the field is left while Enter is pressed.
    if (ImGui::IsItemDeactivated() && enter_pressed()) connect = true;
    ImGui::SameLine();
    const bool online = std::holds_alternative<server_status::Online>(app.server);
    ImGui::BeginDisabled(!online);
    // Keyboard navigation can press a disabled item; the rule is checked again here.
    if (primary_button(fonts, "Connect") && online) connect = true;
    ImGui::EndDisabled();
}

// The "Recent" label and each button reserve their width first, so the buttons wrap onto more
// lines instead of overflowing.
void recent_row(App& app, const UiFonts& fonts, bool& connect) {
    WrapRow row;
    ImGui::AlignTextToFramePadding();
    wrap_next(row, text_width(fonts.small, "Recent"));
    label(fonts.small, "Recent", GREY);
    // A copy: a click rewrites remote_id, and a later Settings event may replace the list.
    const std::vector<std::string> recent = app.config.recent;
    // At most MAX_RECENT_SHOWN (8) IDs are drawn, however long the stored list is.
    for (std::size_t i = 0; i < recent.size() && i < MAX_RECENT_SHOWN; ++i) {
        std::string shown = format_id(recent[i]);
        wrap_next(row, button_width(nullptr, shown));
        ImGui::PushID(recent[i].c_str());
        if (ImGui::Button(shown.c_str())) {
            // Only the field and the flag change here; control_another_card dials once, after the
            // whole card has been drawn.
            app.remote_id = shown;
            connect = true;
        }
        ImGui::PopID();
    }
}

void control_another_card(App& app, const UiFonts& fonts) {
    // Both rows can set the flag in one frame, but connect_to_remote_id runs at most once.
    bool connect = false;
    label(fonts.small, "CONTROL ANOTHER DEVICE", GREY);
    remote_id_row(app, fonts, connect);
    if (!app.config.recent.empty()) recent_row(app, fonts, connect);
    if (connect) connect_to_remote_id(app);
}

}  // namespace

void draw_home(App& app) {
    // Without a toolkit, every font is the one in a value-initialised UiFonts.
    const UiFonts fonts = app.toolkit ? app.toolkit->fonts : UiFonts{};
    vertical_space(4);
    title_bar(app, fonts);
    if (std::optional<std::string> banner = server_banner_text(app.server)) label(fonts.small, *banner, GREY, true);
    if (app.notice) {
        // The notice text is copied, so Dismiss can reset app.notice while the banner is still
        // being drawn from it.
        const std::string text = *app.notice;
        framed(NOTICE_LOOK, [&] { notice_banner(app, text); });
    }
    // Looping over a copy keeps it valid even if a command sent from a card changes app.requests
    // during this frame.
    const std::vector<IncomingRequest> requests = app.requests;
    for (const IncomingRequest& request : requests) {
        // The request's session string scopes each card's ImGui IDs, so every card's Allow and
        // Deny buttons stay distinct.
        ImGui::PushID(request.session.c_str());
        card_frame([&] { incoming_request_card(app, fonts, request); });
        ImGui::PopID();
    }
    card_frame([&] { this_device_card(app, fonts); });
    std::vector<ControllerInfo> connected = connected_controllers(app.controllers);
    if (!connected.empty()) card_frame([&] { controllers_card(app, fonts, connected); });
    card_frame([&] { control_another_card(app, fonts); });
    if (ImGui::CollapsingHeader("Settings")) settings_section(app);
    vertical_space(4);
    // The lock is held only for the copy; drawing (and a click's check start) runs without it.
    UpdateStatus status = read_update_status(*app.update);
    update_row(app, status);
}

}  // namespace nelvora::ui

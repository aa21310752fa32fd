#pragma once
// The window's application record and the operations the screens share.
//
// The toolkit layer (window_run.cpp) owns the App and calls, once per frame on the main thread:
// `raw_input_hook`, then `logic`, then `ui`. The screens are free functions of App:
// `draw_home` (home_screen.cpp), `session_card` (session_card.cpp), `draw_viewer` (viewer_screen.cpp).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "config/config.h"
#include "engine/engine.h"
#include "protocol/peer_msg.h"
#include "ui/frame_input.h"
#include "ui/remote_texture.h"
#include "ui/toolkit.h"
#include "update/update_status.h"

namespace nelvora::ui {

using protocol::PeerMsg;

namespace view_state {
struct Home {};
struct Connecting {};
struct Password { bool wrong = false; };
struct Connected { std::string name; std::string platform; };
}  // namespace view_state

struct ViewState : std::variant<view_state::Home, view_state::Connecting, view_state::Password,
                                view_state::Connected> {
    using variant::variant;
    using Home = view_state::Home;
    using Connecting = view_state::Connecting;
    using Password = view_state::Password;
    using Connected = view_state::Connected;
};

struct IncomingRequest {
    std::string session;              // host session id
    std::optional<std::string> from;  // requester as the signalling server named it
};

// "--connect" as typed, with "--password" when given.
struct StartConnect {
    std::string id;
    std::optional<std::string> password;
};

// An opaque colour; converts to what ImGui's text and draw-list calls take.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    operator ImVec4() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }
    ImU32 u32() const { return IM_COL32(r, g, b, 255); }
    bool operator==(const Rgb&) const = default;
};

// The window's inner size on the home screen; the viewer widens it.
inline constexpr int HOME_WIDTH = 440;
inline constexpr int HOME_HEIGHT = 640;

inline constexpr Rgb ACCENT{0, 200, 150};
inline constexpr Rgb GREY{140, 148, 160};
inline constexpr Rgb RED{235, 90, 90};

struct App {
    EngineHandle engine;
    Config config;                     // placeholder until the first UiEvent::Settings
    ServerStatus server = server_status::Connecting{};
    std::string password;              // latest one-time password
    std::vector<ControllerInfo> controllers;
    std::vector<IncomingRequest> requests;  // not answered yet
    std::optional<std::string> notice;      // the home screen's dismissible banner
    ViewState view = ViewState::Home{};
    std::string remote_id;             // the home screen's remote-ID field
    std::string dialled;               // digits last sent with UiCommand::Connect
    std::string password_input;        // the session card's password field
    std::optional<RemoteTexture> texture;  // "remote-screen"
    std::set<std::string> held_keys;   // key codes sent down to the host, not yet released
    std::vector<PeerMsg> outgoing;     // key messages from raw_input_hook, sent by the next logic
    std::string server_input;          // the settings' server field
    std::string new_password_input;    // the settings' new-permanent-password field
    UpdateSlot update;                 // UpdateStatus behind a mutex, shared with the update threads
    std::optional<StartConnect> start_connect;
    bool fullscreen = false;
    std::array<bool, 3> buttons_down{};  // by wire button number: 0 primary, 1 middle, 2 secondary
    bool auto_restart = true;

    // The running frame's toolkit context (input, fonts, viewport commands, repaint handle); set by
    // create_app, outlives the App.
    ToolkitContext* toolkit = nullptr;

    // Drains every waiting UiEvent, sends queued key input, tries a ready update when idle.
    void logic(ToolkitContext& ctx);
    // Draws the screen `view` selects.
    void ui(ToolkitContext& ctx);
    // While connected, takes keyboard and text events away from ImGui into `outgoing`.
    void raw_input_hook(FrameInput& input);
};

// The App with its initial values; no side effects (create_app adds the waker, style and update check).
App new_app(EngineHandle engine, std::optional<StartConnect> start_connect, ToolkitContext& ctx);

// Installs the repaint callback in the engine, the dark style, starts the first update check.
std::unique_ptr<App> create_app(EngineHandle engine, std::optional<StartConnect> start_connect,
                                ToolkitContext& ctx);

// Appends the key messages of one raw event; returns whether ImGui may still see the event.
bool key_event_messages(const FrameEvent& event, std::vector<PeerMsg>& out);

// The W3C code name of a GLFW key token, or nothing for keys the window does not send.
std::optional<std::string_view> key_code_name(int glfw_key);

// Releases every held key and mouse button on the host (focus loss, "Disconnect").
void release_all_input(App& app);

// Presses the codes in order and releases them in reverse; not entered in held_keys.
void send_key_combo(App& app, const std::vector<std::string>& codes);

// Dials the digits of remote_id; does nothing when it holds none.
void connect_to_remote_id(App& app);

// Back to the home screen: window size and title restored, texture freed, held input forgotten.
void leave_viewer(App& app, ToolkitContext& ctx);

// "1234567" -> "123 456 7": the digits only, in groups of three from the left.
std::string format_id(std::string_view text);

// Sends one command; a stopped engine drops it silently.
void send_command(App& app, UiCommand command);

// The screens, drawn by their own files.
// Home: called inside the central panel's vertical scroll area.
void draw_home(App& app);
// What the session card shows: the password field, the field again after a wrong password, or
// the spinner while connecting.
enum class DialogMode { Ask, WrongPassword, Connecting };
// The password dialog in that mode, centred horizontally in a top-down column inside the
// current panel.
void session_card(App& app, DialogMode mode);
// Connected: draws the top panel "toolbar" and the frameless central panel (see panels.h).
void draw_viewer(App& app);

}  // namespace nelvora::ui

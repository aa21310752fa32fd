// The per-frame pump: engine events become window state, queued key input goes to the host.

#include "core/overloaded.h"
#include "core/text.h"
#include "ui/app.h"
#include "ui/update_bridge.h"
#include "update/run_installer.h"
#include "update/update_status.h"

namespace nelvora::ui {

namespace {

// The window's inner size while viewing; `leave_viewer` puts back the home size.
constexpr int VIEWER_WIDTH = 1180;
constexpr int VIEWER_HEIGHT = 740;
constexpr const char* HOME_TITLE = "Nelvora";

// Maps the engine's session status onto `view` and the window.
void on_session(App& app, ToolkitContext& ctx, const SessionStatus& status) {
    std::visit(Overloaded{
                   [&](const session_status::Connecting&) { app.view = ViewState::Connecting{}; },
                   [&](const session_status::NeedPassword& need) {
                       app.password_input.clear();
                       // The command-line pair is taken on the first password request, whatever
                       // happens next. With a password and a request that is not "wrong", it is
                       // sent without showing the dialog; if the host then answers "wrong",
                       // `start_connect` is already empty and the dialog appears with the
                       // wrong-password mode.
                       std::optional<StartConnect> start = std::exchange(app.start_connect, std::nullopt);
                       if (start && start->password && !need.wrong) {
                           send_command(app, ui_command::Password{*start->password});
                           return;
                       }
                       app.view = ViewState::Password{need.wrong};
                   },
                   [&](const session_status::Connected& connected) {
                       // The window grows to the viewer size and is titled with the remote name.
                       ctx.send(viewport_command::InnerSize{VIEWER_WIDTH, VIEWER_HEIGHT});
                       ctx.send(viewport_command::Title{connected.name + " - Nelvora"});
                       app.view = ViewState::Connected{connected.name, connected.platform};
                   },
                   [&](const session_status::Ended& ended) {
                       // An empty reason leaves any existing banner as it is.
                       if (!ended.reason.empty()) app.notice = ended.reason;
                       leave_viewer(app, ctx);
                   },
               },
               status);
}

void on_event(App& app, ToolkitContext& ctx, UiEvent event) {
    std::visit(Overloaded{
                   [&](ui_event::Settings& settings) {
                       // Only filled while empty, so a later Settings event does not overwrite
                       // what the user is typing.
                       if (app.server_input.empty()) app.server_input = settings.config.server;
                       app.config = std::move(settings.config);
                   },
                   [&](ui_event::Server& server) {
                       app.server = std::move(server.status);
                       // The pair stays until the first password request, so every
                       // re-registration before the host's challenge dials again.
                       if (std::holds_alternative<server_status::Online>(app.server) && app.start_connect) {
                           app.remote_id = app.start_connect->id;
                           connect_to_remote_id(app);
                       }
                   },
                   [&](ui_event::Password& password) { app.password = std::move(password.otp); },
                   [&](ui_event::Controllers& controllers) {
                       // A request stays only while the list has an entry for its session that is
                       // not connected; once the controller is connected or gone, the request is
                       // dropped.
                       std::erase_if(app.requests, [&](const IncomingRequest& request) {
                           for (const ControllerInfo& info : controllers.list) {
                               if (info.session == request.session && !info.connected) return false;
                           }
                           return true;
                       });
                       app.controllers = std::move(controllers.list);
                   },
                   [&](ui_event::Incoming& incoming) {
                       app.requests.push_back(IncomingRequest{std::move(incoming.session), std::move(incoming.from)});
                       // A new request asks the platform to draw attention to the window.
                       ctx.send(viewport_command::RequestAttention{});
                   },
                   [&](ui_event::Notice& notice) { app.notice = std::move(notice.text); },
                   [&](ui_event::Session& session) { on_session(app, ctx, session.status); },
                   [&](ui_event::Host&) {},  // the window shows the controller list and notices instead
               },
               event);
}

void send_outgoing(App& app) {
    // Taken as a whole so the queue is empty for the next frame's `raw_input_hook`.
    std::vector<PeerMsg> messages = std::exchange(app.outgoing, {});
    for (PeerMsg& message : messages) {
        // `held_keys` follows the same messages, so `release_all_input` knows which keys are down
        // on the host.
        if (const auto* down = std::get_if<PeerMsg::Kd>(&message)) app.held_keys.insert(down->code);
        if (const auto* up = std::get_if<PeerMsg::Ku>(&message)) app.held_keys.erase(up->code);
        send_command(app, ui_command::Input{std::move(message)});
    }
}

// Restarts into a ready update only while nobody could be interrupted by it.
void try_automatic_restart(App& app) {
    std::optional<std::string> ready = ready_update_version(*app.update);
    if (!ready) return;
    // Idle means the home screen, no controllers, and an empty remote-ID field.
    bool idle = std::holds_alternative<ViewState::Home>(app.view) && app.controllers.empty() &&
                app.remote_id.empty();
    if (!idle || !app.auto_restart) return;
    // Cleared before running, so there is only one automatic attempt, even if the installer fails.
    app.auto_restart = false;
    (void)run_installer(*ready);  // a failure leaves the Restart button
}

}  // namespace

App new_app(EngineHandle engine, std::optional<StartConnect> start_connect, ToolkitContext& ctx) {
    App app;
    app.engine = std::move(engine);
    app.update = make_update_slot();
    app.start_connect = std::move(start_connect);
    app.toolkit = &ctx;
    return app;
}

void send_command(App& app, UiCommand command) {
    // A stopped engine has closed its queue; the command is dropped.
    (void)app.engine.commands.send(std::move(command));
}

void App::logic(ToolkitContext& ctx) {
    if (engine.events) {
        while (std::optional<UiEvent> event = engine.events.try_recv()) {
            on_event(*this, ctx, std::move(*event));
            // What an event brings may take ImGui a frame to size (a new screen, a popup); the
            // window otherwise sleeps until the next event.
            ctx.animate = true;
        }
    }
    send_outgoing(*this);
    try_automatic_restart(*this);
}

// Strips the field to digits, for example "123 456 7" to "1234567"; the old banner is cleared and
// the digits are kept in `dialled`.
void connect_to_remote_id(App& app) {
    std::string digits = digits_only(app.remote_id);
    if (digits.empty()) return;
    app.notice.reset();
    app.dialled = digits;
    send_command(app, ui_command::Connect{std::move(digits)});
}

void leave_viewer(App& app, ToolkitContext& ctx) {
    // The window is only resized and renamed when leaving another screen, so an Ended while
    // already home leaves the window as it is.
    if (!std::holds_alternative<ViewState::Home>(app.view)) {
        ctx.send(viewport_command::Fullscreen{false});
        ctx.send(viewport_command::InnerSize{HOME_WIDTH, HOME_HEIGHT});
        ctx.send(viewport_command::Title{HOME_TITLE});
    }
    app.view = ViewState::Home{};
    app.fullscreen = false;
    if (app.texture) {
        free_texture(*app.texture);
        app.texture.reset();
    }
    // The session is over: nothing is left to release on the host.
    app.held_keys.clear();
    app.buttons_down = {};
    app.password_input.clear();
}

void release_all_input(App& app) {
    // The set is emptied first and a key-up is sent for each code.
    std::set<std::string> held = std::exchange(app.held_keys, {});
    for (const std::string& code : held) send_command(app, ui_command::Input{PeerMsg::Ku{code}});
    for (std::uint8_t button = 0; button < app.buttons_down.size(); ++button) {
        if (!app.buttons_down[button]) continue;
        app.buttons_down[button] = false;
        // Each button marked down gets a release at position 0.5, 0.5, and its flag is cleared.
        send_command(app, ui_command::Input{PeerMsg::Mu{button, 0.5, 0.5}});
    }
}

// For example {"ControlLeft", "AltLeft", "Delete"} sends down Control, Alt and Delete, then up
// Delete, Alt and Control.
void send_key_combo(App& app, const std::vector<std::string>& codes) {
    for (const std::string& code : codes) send_command(app, ui_command::Input{PeerMsg::Kd{code, false}});
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        send_command(app, ui_command::Input{PeerMsg::Ku{*it}});
    }
}

}  // namespace nelvora::ui

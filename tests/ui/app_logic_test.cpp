// App::logic against a fake engine: UI events go in through one queue, commands come out of another.

#include <gtest/gtest.h>

#include "core/queue.h"
#include "ui/app.h"

namespace nelvora::ui {
namespace {

using protocol::PeerMsg;

// The fixture keeps the engine's ends of both queues, the event sender and the command receiver;
// the App gets the other ends inside its EngineHandle.
struct FakeEngine : ::testing::Test {
    Sender<UiEvent> events;
    Receiver<UiCommand> commands;
    ToolkitContext ctx;
    std::optional<App> app;

    // Each call makes new queues and a new App, replacing the earlier ones. SetUp calls it, and
    // tests call it again to pass a StartConnect or to start fresh inside a loop.
    void start(std::optional<StartConnect> start_connect = std::nullopt) {
        QueuePair<UiEvent> ui_events = make_queue<UiEvent>();
        QueuePair<UiCommand> ui_commands = make_queue<UiCommand>();
        events = std::move(ui_events.sender);
        commands = std::move(ui_commands.receiver);
        EngineHandle handle{std::move(ui_events.receiver), std::move(ui_commands.sender),
                            std::make_shared<ViewerShared>(), std::make_shared<UiWaker>()};
        app.emplace(new_app(std::move(handle), std::move(start_connect), ctx));
    }
    void SetUp() override { start(); }

    // Queues the events and runs one frame's logic.
    void frame(std::vector<UiEvent> batch) {
        // send fails only if the App's receiver is gone. The ASSERT returns from frame() only, but
        // it still marks the test failed.
        for (UiEvent& event : batch) ASSERT_TRUE(events.send(std::move(event)));
        // One logic() call takes every queued event, so a whole batch is handled as one frame.
        app->logic(ctx);
    }
    // Non-blocking: it drains what is queued, so each call sees only the commands sent since the
    // previous call.
    std::vector<UiCommand> sent() {
        std::vector<UiCommand> out;
        while (auto command = commands.try_recv()) out.push_back(std::move(*command));
        return out;
    }
    // Any command that is not Input fails the test and is left out of the result.
    std::vector<PeerMsg> sent_input() {
        std::vector<PeerMsg> out;
        for (UiCommand& command : sent()) {
            auto* input = std::get_if<ui_command::Input>(&command);
            EXPECT_NE(input, nullptr) << "only input commands expected";
            if (input) out.push_back(input->msg);
        }
        return out;
    }
    // Takes the viewport commands and leaves the list empty, so the next call sees only new ones.
    std::vector<ViewportCommand> viewport() { return std::exchange(ctx.commands, {}); }
};

UiEvent online() { return ui_event::Server{server_status::Online{"111222333"}}; }
UiEvent need_password(bool wrong) { return ui_event::Session{session_status::NeedPassword{wrong}}; }

std::string connect_id(const UiCommand& command) {
    auto* connect = std::get_if<ui_command::Connect>(&command);
    return connect ? connect->id : "<not a Connect>";
}

TEST_F(FakeEngine, StartPairDialsOnEveryRegistrationAndAnswersTheFirstChallenge) {
    // The typed ID keeps its spaces and dash, while the dialled ID keeps only its digits: "123-456
    // 7" becomes "1234567".
    start(StartConnect{"123-456 7", "secret"});
    frame({online()});
    EXPECT_EQ(app->remote_id, "123-456 7");
    EXPECT_EQ(app->dialled, "1234567");
    std::vector<UiCommand> first = sent();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(connect_id(first[0]), "1234567");

    // Registered again before the host's challenge: dial again.
    frame({ui_event::Server{server_status::Offline{"gone"}}, online(), ui_event::Session{session_status::Connecting{}}});
    std::vector<UiCommand> again = sent();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(connect_id(again[0]), "1234567");

    // The given start password answers the first challenge instead of the typed text, which is
    // cleared, and the start request is used up.
    app->password_input = "typed";
    frame({need_password(false)});
    std::vector<UiCommand> answer = sent();
    ASSERT_EQ(answer.size(), 1u);
    auto* password = std::get_if<ui_command::Password>(&answer[0]);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->password, "secret");
    EXPECT_TRUE(std::holds_alternative<ViewState::Connecting>(app->view)) << "the dialog is never shown";
    EXPECT_FALSE(app->start_connect);
    EXPECT_TRUE(app->password_input.empty());

    // Wrong password: now the dialog shows, marked, and later registrations no longer dial.
    frame({need_password(true), online()});
    auto* view = std::get_if<ViewState::Password>(&app->view);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->wrong);
    EXPECT_TRUE(sent().empty());
}

TEST_F(FakeEngine, StartPairWithoutPasswordShowsTheDialog) {
    // With no start password, the first challenge shows the unmarked dialog, and start_connect is
    // still cleared.
    start(StartConnect{"555", std::nullopt});
    frame({online(), need_password(false)});
    EXPECT_EQ(sent().size(), 1u) << "only the Connect";
    auto* view = std::get_if<ViewState::Password>(&app->view);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->wrong);
    EXPECT_FALSE(app->start_connect);
}

TEST_F(FakeEngine, StartPasswordIsNotSentForAWrongPasswordChallenge) {
    start(StartConnect{"555", "pw"});
    // The challenge is already marked wrong, so the stored password is never tried.
    frame({online(), need_password(true)});
    EXPECT_EQ(sent().size(), 1u) << "only the Connect";
    EXPECT_TRUE(std::holds_alternative<ViewState::Password>(app->view));
}

TEST_F(FakeEngine, SettingsFillTheServerFieldOnlyWhileItIsEmpty) {
    Config config;
    config.server = "wss://a.example";
    frame({ui_event::Settings{config}});
    EXPECT_EQ(app->server_input, "wss://a.example");
    EXPECT_EQ(app->config.server, "wss://a.example");

    // A non-empty field counts as being typed in: config follows the settings, the field does not.
    app->server_input = "wss://being-typed";
    config.server = "wss://b.example";
    frame({ui_event::Settings{config}});
    EXPECT_EQ(app->server_input, "wss://being-typed");
    EXPECT_EQ(app->config.server, "wss://b.example");
}

TEST_F(FakeEngine, RequestsLeaveOnceTheirSessionIsNoLongerAwaitingApproval) {
    // Each incoming request asks for window attention once; s2 arrives without a name.
    frame({ui_event::Incoming{"s1", "111"}, ui_event::Incoming{"s2", std::nullopt}, ui_event::Incoming{"s3", "333"}});
    ASSERT_EQ(app->requests.size(), 3u);
    std::vector<ViewportCommand> attention = viewport();
    ASSERT_EQ(attention.size(), 3u);
    for (auto& command : attention) EXPECT_TRUE(std::holds_alternative<viewport_command::RequestAttention>(command));

    // s1 now connected, s2 missing from the list, s3 still waiting.
    frame({ui_event::Controllers{{{"s1", "111", true}, {"s3", "333", false}}}});
    ASSERT_EQ(app->requests.size(), 1u);
    EXPECT_EQ(app->requests[0].session, "s3");
    EXPECT_EQ(app->controllers.size(), 2u);
}

TEST_F(FakeEngine, ConnectedAndEndedResizeAndRetitleTheWindow) {
    frame({ui_event::Session{session_status::Connected{"office-pc", "linux"}}});
    auto* connected = std::get_if<ViewState::Connected>(&app->view);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->name, "office-pc");
    EXPECT_EQ(connected->platform, "linux");
    // On connect the window is first resized to 1180x740, then titled with the host's name.
    std::vector<ViewportCommand> opened = viewport();
    ASSERT_EQ(opened.size(), 2u);
    auto* size = std::get_if<viewport_command::InnerSize>(&opened[0]);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->width, 1180);
    EXPECT_EQ(size->height, 740);
    auto* title = std::get_if<viewport_command::Title>(&opened[1]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, "office-pc - Nelvora");

    app->fullscreen = true;
    app->texture = RemoteTexture{};
    app->held_keys = {"KeyA"};
    app->buttons_down = {true, false, true};
    app->password_input = "x";
    // Ending a session resets every piece of per-session state set above, and returns the window
    // to fullscreen off, 440x640 and the plain title, in that order.
    frame({ui_event::Session{session_status::Ended{"The host ended the session"}}});
    EXPECT_TRUE(std::holds_alternative<ViewState::Home>(app->view));
    EXPECT_EQ(app->notice, "The host ended the session");
    EXPECT_FALSE(app->fullscreen);
    EXPECT_FALSE(app->texture);
    EXPECT_TRUE(app->held_keys.empty());
    EXPECT_EQ(app->buttons_down, (std::array<bool, 3>{false, false, false}));
    EXPECT_TRUE(app->password_input.empty());
    EXPECT_TRUE(sent().empty()) << "the session is over: no releases are sent";
    std::vector<ViewportCommand> closed = viewport();
    ASSERT_EQ(closed.size(), 3u);
    auto* full = std::get_if<viewport_command::Fullscreen>(&closed[0]);
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(full->on);
    auto* home_size = std::get_if<viewport_command::InnerSize>(&closed[1]);
    ASSERT_NE(home_size, nullptr);
    EXPECT_EQ(home_size->width, 440);
    EXPECT_EQ(home_size->height, 640);
    auto* home_title = std::get_if<viewport_command::Title>(&closed[2]);
    ASSERT_NE(home_title, nullptr);
    EXPECT_EQ(home_title->text, "Nelvora");
}

TEST_F(FakeEngine, EndedWithoutReasonKeepsAnEarlierNoticeAndLeavesTheHomeWindowAlone) {
    // An empty reason keeps the earlier notice; the view was already Home, so no viewport commands
    // are sent.
    frame({ui_event::Notice{"Screen sharing failed"}, ui_event::Session{session_status::Ended{""}}});
    EXPECT_EQ(app->notice, "Screen sharing failed");
    EXPECT_TRUE(std::holds_alternative<ViewState::Home>(app->view));
    EXPECT_TRUE(viewport().empty()) << "already home: size and title stay";
}

TEST_F(FakeEngine, AllWaitingEventsAreTakenInOneFrame) {
    // Events are applied in queue order, so the later password replaces the earlier one.
    frame({ui_event::Password{"aaaa2222"}, ui_event::Password{"bbbb3333"}, online(),
           ui_event::Session{session_status::Connecting{}}});
    EXPECT_EQ(app->password, "bbbb3333");
    EXPECT_TRUE(std::holds_alternative<server_status::Online>(app->server));
    EXPECT_TRUE(std::holds_alternative<ViewState::Connecting>(app->view));
}

TEST_F(FakeEngine, QueuedKeysAreSentInOrderAndTracked) {
    // KeyA is pressed, repeated (true), then released, so only ShiftLeft is left held. All four go
    // out unchanged and in order.
    app->outgoing = {PeerMsg::Kd{"ShiftLeft", false}, PeerMsg::Kd{"KeyA", false}, PeerMsg::Kd{"KeyA", true},
                     PeerMsg::Ku{"KeyA"}};
    frame({});
    EXPECT_TRUE(app->outgoing.empty());
    EXPECT_EQ(app->held_keys, (std::set<std::string>{"ShiftLeft"}));
    const std::vector<PeerMsg> expected = {PeerMsg::Kd{"ShiftLeft", false}, PeerMsg::Kd{"KeyA", false},
                                           PeerMsg::Kd{"KeyA", true}, PeerMsg::Ku{"KeyA"}};
    EXPECT_EQ(sent_input(), expected);
}

TEST_F(FakeEngine, ReleaseAllInputReleasesEverythingHeld) {
    app->held_keys = {"ShiftLeft", "KeyA"};
    app->buttons_down = {false, false, true};
    release_all_input(*app);
    // Keys come first, in set order, which is why the loop collects them into a set; then comes
    // button 2's release at the middle of the picture, from buttons_down index 2.
    std::vector<PeerMsg> released = sent_input();
    ASSERT_EQ(released.size(), 3u);
    std::set<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        auto* up = std::get_if<PeerMsg::Ku>(&released[static_cast<std::size_t>(i)]);
        ASSERT_NE(up, nullptr);
        keys.insert(up->code);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"ShiftLeft", "KeyA"}));
    EXPECT_EQ(released[2], PeerMsg(PeerMsg::Mu{2, 0.5, 0.5}));
    EXPECT_TRUE(app->held_keys.empty());
    EXPECT_EQ(app->buttons_down, (std::array<bool, 3>{false, false, false}));

    // The first call cleared the tracked state, so a second call has nothing to send.
    release_all_input(*app);
    EXPECT_TRUE(sent().empty()) << "nothing is released twice";
}

TEST_F(FakeEngine, KeyComboPressesInOrderAndReleasesInReverse) {
    send_key_combo(*app, {"ControlLeft", "AltLeft", "Delete"});
    const std::vector<PeerMsg> expected = {PeerMsg::Kd{"ControlLeft", false}, PeerMsg::Kd{"AltLeft", false},
                                           PeerMsg::Kd{"Delete", false},      PeerMsg::Ku{"Delete"},
                                           PeerMsg::Ku{"AltLeft"},            PeerMsg::Ku{"ControlLeft"}};
    EXPECT_EQ(sent_input(), expected);
    EXPECT_TRUE(app->held_keys.empty());
}

TEST_F(FakeEngine, DialingNeedsDigits) {
    app->notice = "earlier";
    // No digits means nothing to dial: no command goes out, and notice and dialled stay as they
    // were.
    app->remote_id = "abc - ";
    connect_to_remote_id(*app);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(app->notice, "earlier");
    EXPECT_TRUE(app->dialled.empty());

    // Its digits, "987654321", are dialled and the notice is cleared. The view changes only on the
    // engine's reply.
    app->remote_id = "987 654 321";
    connect_to_remote_id(*app);
    std::vector<UiCommand> dial = sent();
    ASSERT_EQ(dial.size(), 1u);
    EXPECT_EQ(connect_id(dial[0]), "987654321");
    EXPECT_FALSE(app->notice);
    EXPECT_EQ(app->remote_id, "987 654 321") << "the field keeps what was typed";
    EXPECT_TRUE(std::holds_alternative<ViewState::Home>(app->view)) << "the engine's answer changes the view";
}

TEST_F(FakeEngine, AStoppedEngineDropsCommandsAndYieldsNoEvents) {
    commands.reset();  // the engine's command receiver is gone
    events.reset();    // and its event sender
    app->remote_id = "123";
    app->outgoing = {PeerMsg::Kd{"KeyA", false}};
    // With both queue ends dropped, logic(), dialling and releasing still return normally; held
    // keys end empty and the view stays Home.
    app->logic(ctx);
    connect_to_remote_id(*app);
    release_all_input(*app);
    EXPECT_TRUE(app->held_keys.empty());
    EXPECT_TRUE(std::holds_alternative<ViewState::Home>(app->view));
}

// With nothing pending, run_installer returns at once: what shows is whether the attempt was made.
TEST_F(FakeEngine, AReadyUpdateRestartsOnlyAnIdleWindowAndOnlyOnce) {
    // `arrange` sets up one condition for an idle window, or the lack of one; `tried` is whether a
    // restart attempt is expected once the update is ready.
    struct Case {
        const char* what;
        void (*arrange)(App&);
        bool tried;
    };
    const Case cases[] = {
        {"idle", [](App&) {}, true},
        {"remote ID typed", [](App& a) { a.remote_id = "1"; }, false},
        {"a controller listed", [](App& a) { a.controllers = {{"s", std::nullopt, false}}; }, false},
        {"a session shown", [](App& a) { a.view = ViewState::Connecting{}; }, false},
        {"already tried", [](App& a) { a.auto_restart = false; }, false},
    };
    for (const Case& c : cases) {
        start();
        c.arrange(*app);
        // The first logic() call runs with no update ready, so auto_restart must keep the value it
        // started with.
        bool armed = app->auto_restart;
        app->logic(ctx);
        EXPECT_EQ(app->auto_restart, armed) << c.what << ": nothing is ready yet";
        {
            // The status is written under its own mutex, the lock that guards it.
            std::lock_guard lock(app->update->mutex);
            app->update->status = update_status::Ready{"v9.9.9"};
        }
        app->logic(ctx);
        // An attempt clears auto_restart, so it falls from true to false only in the idle case;
        // "already tried" starts false and stays false.
        EXPECT_EQ(app->auto_restart, armed && !c.tried) << c.what;
    }
}

}  // namespace
}  // namespace nelvora::ui

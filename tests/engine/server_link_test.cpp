// The engine's view of the signalling server: which address, which status, when errors show.

#include <gtest/gtest.h>

#include "engine/dispatch.h"
#include "engine/engine_fixture.h"
#include "engine/server_link.h"
#include "config/config_store.h"

using namespace nelvora;
using namespace std::chrono_literals;

namespace {

// Returns the reason of an Offline status or a marker for any other status, so an Offline with an
// empty reason ("") stays distinct from not being offline.
std::string offline_reason(const ServerStatus& s) {
    auto* o = std::get_if<server_status::Offline>(&s);
    return o ? o->reason : "<not offline>";
}

}  // namespace

TEST_F(EngineFixture, ChoosesCommandLineThenManualThenFoundServer) {
    // Order of choice: a command-line URL, even an empty one, then the manual server, then the
    // found one; surrounding blanks are trimmed, so a blank-only value counts as empty.
    struct Case {
        std::optional<std::string> override_url;
        std::string server, server_auto;
        bool connects;
    } cases[] = {
        {std::nullopt, "", "", false},
        {std::nullopt, "   ", "", false},                 // blanks count as empty
        {std::nullopt, "", " ws://auto ", true},
        {std::nullopt, " ws://manual ", "ws://auto", true},
        {std::string(""), "ws://manual", "", true},       // given on the command line, even empty
    };
    for (const auto& c : cases) {
        engine.options.server_override = c.override_url;
        engine.config.server = c.server;
        engine.config.server_auto = c.server_auto;
        connect_server(engine);
        // Each call to connect_server leads to exactly one status: Connecting with a link, or
        // Offline with an empty reason and no link.
        auto seen = statuses();
        ASSERT_EQ(seen.size(), 1u);
        if (c.connects) {
            EXPECT_TRUE(std::holds_alternative<server_status::Connecting>(seen[0]));
            EXPECT_TRUE(engine.link.has_value());
        } else {
            EXPECT_EQ(offline_reason(seen[0]), "");
            EXPECT_FALSE(engine.link.has_value());
        }
    }
}

TEST_F(EngineFixture, FirstConnectionErrorShowsOnceAfterMoreThanThreeSeconds) {
    // Only the first error is kept; one second later a second error is dropped, and the 3 s wait
    // runs from the first one's server_error_since.
    on_disconnected(engine, "connection timed out");
    clock += 1s;
    on_disconnected(engine, "IO error: Connection refused");  // a second failure is dropped

    on_tick(engine, engine.server_error_since + 3s);  // exactly 3 s is not older
    EXPECT_TRUE(statuses().empty());
    on_tick(engine, engine.server_error_since + 3s + 1ns);
    auto seen = statuses();
    ASSERT_EQ(seen.size(), 1u);
    // The text shown is the first error's.
    EXPECT_EQ(offline_reason(seen[0]), "connection timed out");
    on_tick(engine, clock + 10s);
    // Once shown, the stored error does not show again on later ticks.
    EXPECT_TRUE(statuses().empty()) << "each stored error is shown at most once";
}

TEST_F(EngineFixture, RegistrationDropsAWaitingErrorAndGoesOnline) {
    on_disconnected(engine, "server closed the connection");
    // Registration drops the waiting error, so the later tick shows only Online with the given ID.
    on_registered(engine, protocol::server_msg::Registered{"123456789", {}});
    EXPECT_TRUE(engine.registered);
    EXPECT_EQ(engine.own_id, "123456789");
    on_tick(engine, clock + 10s);
    auto seen = statuses();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<server_status::Online>(seen[0]));
    EXPECT_EQ(std::get<server_status::Online>(seen[0]).id, "123456789");
}

TEST_F(EngineFixture, ReplacedShowsTheTakeoverTextAndKeepsTheRegistration) {
    on_registered(engine, protocol::server_msg::Registered{"42", {}});
    statuses();
    // replaced shows the takeover text; the next error code shows nothing, and the registration
    // and ID stay.
    handle_event(engine, engine_event::Signal{signal_event::Server{protocol::server_msg::Error{"replaced"}}});
    handle_event(engine, engine_event::Signal{signal_event::Server{protocol::server_msg::Error{"something-else"}}});
    auto seen = statuses();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(offline_reason(seen[0]), "This ID was taken over by another running copy.");
    EXPECT_TRUE(engine.registered);
    EXPECT_EQ(engine.own_id, "42");
}

TEST_F(EngineFixture, FoundServerIsStoredAndUsedOnlyWithoutAManualOne) {
    // A found server is stored in server_auto and, with no manual server set, connected to at
    // once.
    on_server_found(engine, "wss://found.example");
    EXPECT_EQ(engine.config.server_auto, "wss://found.example");
    auto seen = statuses();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<server_status::Connecting>(seen[0]));

    on_server_found(engine, "wss://found.example");  // the same: nothing happens
    EXPECT_TRUE(statuses().empty());

    engine.config.server = "ws://manual";
    // With a manual server set, a newly found one is stored but does not start a connection.
    on_server_found(engine, "wss://other.example");  // stored, but the manual server stays
    EXPECT_EQ(engine.config.server_auto, "wss://other.example");
    EXPECT_TRUE(statuses().empty());
}

TEST_F(EngineFixture, SettingsCommandsSaveAndReportTheSettings) {
    // Each settings command emits its own Settings event, and SetServer trims the typed URL before
    // it is stored.
    handle_command(engine, ui_command::SetAskBeforeAllow{true});
    handle_command(engine, ui_command::SetServer{"  ws://typed  "});
    std::vector<Config> settings;
    while (auto event = ui.try_recv()) {
        if (auto* s = std::get_if<ui_event::Settings>(&*event)) settings.push_back(s->config);
    }
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_TRUE(settings[0].ask_before_allow);
    EXPECT_EQ(settings[1].server, "ws://typed");
    EXPECT_EQ(load_config().server, "ws://typed");  // saved at once
}

TEST_F(EngineFixture, NewPasswordReplacesTheOneTimeKey) {
    // A valid Base64 salt lets salt_bytes decode it; otp_key is then derive_key of the password
    // text with that salt.
    engine.config.salt = "AAAAAAAAAAAAAAAAAAAAAA==";
    handle_command(engine, ui_command::NewPassword{});
    std::string first = engine.otp;
    Key first_key = engine.otp_key;
    EXPECT_EQ(first_key, derive_key(first, salt_bytes(engine.config)));
    // Each NewPassword replaces both the password text and the key derived from it.
    handle_command(engine, ui_command::NewPassword{});
    EXPECT_NE(engine.otp, first);
    EXPECT_NE(engine.otp_key, first_key);
}

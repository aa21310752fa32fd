// The engine's stop: every session hears a goodbye and ends as it would on its own.

#include "engine/end_sessions.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"

using namespace nelvora;

namespace {

struct EndSessions : EngineFixture {
    void SetUp() override {
        EngineFixture::SetUp();
        engine.viewer = std::make_shared<ViewerShared>();
        engine.sharing.state = capture_state::Starting{1};  // leaving a capture does nothing here
    }

    // Builds a host session that has already been challenged and is authenticated only when
    // Connected, and returns the address of its peer so it can be matched against the peers
    // recorded in sent.
    const Peer* add_host(const std::string& id, HostState state) {
        HostSession s;
        s.peer.authenticated = std::make_shared<std::atomic<bool>>(state == HostState::Connected);
        s.challenged = true;
        s.state = state;
        return &engine.hosts.emplace(id, std::move(s)).first->second.peer;
    }
};

TEST_F(EndSessions, EachSessionHearsByeWithoutReasonAndEnds) {
    const Peer* connected = add_host("s1", HostState::Connected);
    const Peer* handshake = add_host("s2", HostState::Handshake);
    engine.outgoing.emplace();
    engine.outgoing->peer.emplace();
    const Peer* outgoing = &*engine.outgoing->peer;
    // A transfer in progress is stored so the test can check that ending the outgoing session
    // clears it.
    engine.viewer->transfer.store(TransferStatus{"Sending 1 file(s)…", 0, 10, false, false});

    end_every_session(engine);

    std::vector<const Peer*> told;
    for (const auto& [peer, m] : sent) {
        const auto* bye = std::get_if<protocol::PeerMsg::Bye>(&m);
        ASSERT_NE(bye, nullptr);
        EXPECT_EQ(bye->reason, std::nullopt) << "the controller shows the plain end-of-session text";
        told.push_back(peer);
    }
    // The two hosts must be told in the order added, then the outgoing peer, each exactly once.
    EXPECT_EQ(told, (std::vector<const Peer*>{connected, handshake, outgoing}));
    EXPECT_TRUE(engine.hosts.empty());
    EXPECT_FALSE(engine.outgoing);
    EXPECT_FALSE(engine.viewer->transfer.snapshot()) << "the outgoing session ended as Disconnect ends it";

    std::optional<std::string> ended;
    // Drains every queued UI event and keeps the reason of the last Ended session status, so a
    // later Ended overrides an earlier one.
    while (auto event = ui.try_recv()) {
        if (auto* s = std::get_if<ui_event::Session>(&*event)) {
            if (auto* e = std::get_if<session_status::Ended>(&s->status)) ended = e->reason;
        }
    }
    // An empty reason, not a missing one, is expected.
    EXPECT_EQ(ended, "");
}

// With no hosts and no outgoing session, no peer is sent anything and the UI queue stays empty.
TEST_F(EndSessions, WithoutSessionsNothingIsSentOrShown) {
    end_every_session(engine);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(ui.try_recv());
}

}  // namespace

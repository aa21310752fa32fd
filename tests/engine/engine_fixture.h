#pragma once
// An Engine record on a runtime that is never run, with a fake clock and recorders in place of
// the peers, for driving the engine's handlers one by one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "engine/engine_state.h"
#include "support/temp_dir.h"

namespace nelvora {

struct EngineFixture : ::testing::Test {
    // Its own folder: the test programs run side by side, and a shared settings file would let
    // one test read what another saved.
    testing::TempDir config_dir;
    boost::asio::io_context io;  // never run: tasks are started, not driven
    Receiver<UiEvent> ui;
    Engine engine;
    Instant clock{std::chrono::seconds(1000)};
    std::vector<std::pair<const Peer*, protocol::PeerMsg>> sent;  // what went to each peer

    void SetUp() override {
        setenv("NELVORA_CONFIG_DIR", config_dir.path().c_str(), 1);
        auto ui_queue = make_queue<UiEvent>();
        ui = std::move(ui_queue.receiver);
        engine.ui_events = std::move(ui_queue.sender);
        engine.waker = std::make_shared<UiWaker>();
        auto events = make_queue<EngineEvent>();
        engine.events_tx = std::move(events.sender);
        engine.events_rx.emplace(std::move(events.receiver));
        engine.executor = io.get_executor();
        engine.now = [this] { return clock; };
        engine.config.device_key = std::string(64, 'a');
        engine.send_to_peer = [this](const Peer& peer, const protocol::PeerMsg& msg) { sent.emplace_back(&peer, msg); };
    }

    std::vector<ServerStatus> statuses() {
        std::vector<ServerStatus> out;
        while (auto event = ui.try_recv()) {
            if (auto* s = std::get_if<ui_event::Server>(&*event)) out.push_back(s->status);
        }
        return out;
    }
};

}  // namespace nelvora

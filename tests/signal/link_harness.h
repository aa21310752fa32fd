#pragma once
// The client side of the link tests: events with their arrival times, and a way to run the
// client's io_context on the test thread until something has happened.

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "signal/signal_event.h"
#include "signal/signal_timing.h"
#include "signal/test_ws_server.h"

namespace nelvora::test {

struct Recorded {
    Clock::time_point at;
    SignalEvent event;
};

class EventLog {
public:
    SignalPost post() {
        return [this](SignalEvent event) { list.push_back({Clock::now(), std::move(event)}); };
    }

    std::vector<std::string> reasons() const {
        std::vector<std::string> out;
        for (const auto& r : list) {
            if (auto* d = std::get_if<signal_event::Disconnected>(&r.event)) out.push_back(d->reason);
        }
        return out;
    }
    std::vector<Clock::time_point> disconnect_times() const {
        std::vector<Clock::time_point> out;
        for (const auto& r : list) {
            if (std::holds_alternative<signal_event::Disconnected>(r.event)) out.push_back(r.at);
        }
        return out;
    }
    std::vector<protocol::ServerMsg> messages() const {
        std::vector<protocol::ServerMsg> out;
        for (const auto& r : list) {
            if (auto* s = std::get_if<signal_event::Server>(&r.event)) out.push_back(s->msg);
        }
        return out;
    }

    std::vector<Recorded> list;
};

// Runs the io_context until `done()` holds; false after `timeout`. Handles a context that ran
// out of work.
inline bool run_until(boost::asio::io_context& io, const std::function<bool()>& done, milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        if (io.stopped()) io.restart();
        if (io.run_one_for(milliseconds(5)) == 0 && io.stopped()) std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

inline void run_for(boost::asio::io_context& io, milliseconds time) {
    (void)run_until(io, [] { return false; }, time);
}

// Every wait short, so the suite stays fast; tests lengthen what they measure.
inline SignalTiming quick_timing() {
    SignalTiming t;
    t.connect_timeout = milliseconds(2000);
    t.read_timeout = milliseconds(5000);
    t.first_backoff = milliseconds(50);
    t.max_backoff = milliseconds(200);
    t.fast_reconnect = milliseconds(20);
    return t;
}

inline milliseconds since(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration_cast<milliseconds>(b - a);
}

}  // namespace nelvora::test

#pragma once
// The scripted test client: dials one device through the engine, authenticates, waits for
// video, sends an input burst and optionally files, and reports "TEST" lines and an exit code.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "core/stop_request.h"
#include "engine/engine.h"
#include "main/command_line.h"
#include "protocol/peer_msg.h"

namespace nelvora {

using TestClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds TEST_PASS_WAIT{200};
inline constexpr std::chrono::milliseconds TEST_TRANSFER_POLL{50};
// A transfer cut off by its channel closing waits this long for the session's end to be told.
inline constexpr std::chrono::milliseconds TEST_SESSION_END_GRACE{1000};
// Lets the engine send its hang-up to the host before it is stopped.
inline constexpr std::chrono::milliseconds TEST_HANG_UP_WAIT{300};
// Longer runs are cut to this, so the deadline arithmetic cannot overflow.
inline constexpr std::chrono::seconds MAX_TEST_TIMEOUT{24 * 60 * 60};
inline constexpr std::uint64_t TEST_INPUT_AFTER_FRAMES = 5;
inline constexpr std::uint64_t TEST_OK_FRAMES = 30;

// Exit codes of a run.
inline constexpr int TEST_EXIT_OK = 0;
inline constexpr int TEST_EXIT_TIMEOUT = 1;
inline constexpr int TEST_EXIT_WRONG_PASSWORD = 2;
inline constexpr int TEST_EXIT_CLOSED = 3;
inline constexpr int TEST_EXIT_TRANSFER = 4;

// Pointer to the middle, primary click there, then "KeyA" pressed and released.
std::vector<protocol::PeerMsg> input_burst();

// `start` plus the time-out in whole seconds, at most MAX_TEST_TIMEOUT later.
TestClock::time_point test_deadline(TestClock::time_point start, std::uint64_t timeout_secs);

// Starts the engine, runs the client until its outcome is known, stops the engine and gives
// the exit code. Lines go to standard output, the host's failures to standard error. A
// requested `stop` ends the run as a closed session ("TEST FAIL closed: stopped"), after the
// engine has been told to end its session.
int run_test_connect(EngineOptions options, const TestConnectRun& run, StopRequest* stop = nullptr);

// The run on an engine already started; `run.timeout_secs` is already in `deadline`. The
// handle is dropped before this returns. `stop` is only looked at; telling the engine is the
// caller's.
int test_connect_loop(EngineHandle handle, const TestConnectRun& run, TestClock::time_point deadline,
                      std::ostream& out, std::ostream& err, const StopRequest* stop = nullptr);

}  // namespace nelvora

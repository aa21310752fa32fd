#include "main/test_connect.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

#include "core/text.h"
#include "main/output_lines.h"

namespace nelvora {

namespace {

using protocol::PeerMsg;

std::string yes_no(bool value) { return value ? "true" : "false"; }

struct LoopState {
    bool authed = false;
    bool input_sent = false;
    std::uint64_t frames = 0;
};

// One engine event; gives the exit code when it ends the run.
std::optional<int> on_event(const UiEvent& event, const TestConnectRun& run, LoopState& state,
                            const Sender<UiCommand>& commands, std::ostream& out, std::ostream& err) {
    if (const auto* host = std::get_if<ui_event::Host>(&event)) {
        print_host_report(host->report, out, err);
        return std::nullopt;
    }
    if (const auto* server = std::get_if<ui_event::Server>(&event)) {
        // Every registration dials, so a client that lost the server dials again once back.
        if (std::holds_alternative<server_status::Online>(server->status)) {
            commands.send(ui_command::Connect{run.id});
        }
        return std::nullopt;
    }
    const auto* session = std::get_if<ui_event::Session>(&event);
    if (!session) return std::nullopt;
    return std::visit(
        [&](const auto& status) -> std::optional<int> {
            using S = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<S, session_status::NeedPassword>) {
                if (status.wrong) {
                    print_line(out, "TEST FAIL wrong password");
                    return TEST_EXIT_WRONG_PASSWORD;
                }
                commands.send(ui_command::Password{run.password});
            } else if constexpr (std::is_same_v<S, session_status::Connected>) {
                // Name and platform come from the host: no control codes on the terminal.
                print_line(out, "TEST authed host=" + printable(status.name) + " platform=" + printable(status.platform));
                state.authed = true;
            } else if constexpr (std::is_same_v<S, session_status::Ended>) {
                print_line(out, "TEST FAIL closed: " + printable(status.reason));
                return TEST_EXIT_CLOSED;
            }
            return std::nullopt;
        },
        session->status);
}

std::optional<TransferStatus> copy_transfer(ViewerShared& viewer) {
    return viewer.transfer.snapshot();
}

bool stop_requested(const StopRequest* stop) { return stop && stop->requested(); }

int stopped(std::ostream& out) {
    print_line(out, "TEST FAIL closed: stopped");
    return TEST_EXIT_CLOSED;
}

// The end of the session, while a transfer runs: it ends the run as it does before one.
std::optional<int> session_end(const UiEvent& event, std::ostream& out) {
    const auto* session = std::get_if<ui_event::Session>(&event);
    const auto* ended = session ? std::get_if<session_status::Ended>(&session->status) : nullptr;
    if (!ended) return std::nullopt;
    print_line(out, "TEST FAIL closed: " + printable(ended->reason));
    return TEST_EXIT_CLOSED;
}

// Waits for events up to `wait`, each looked at for the session's end or a stop.
std::optional<int> watch_session(Receiver<UiEvent>& events, std::chrono::milliseconds wait, const StopRequest* stop,
                                 std::ostream& out) {
    const auto until = TestClock::now() + wait;
    for (;;) {
        RecvStatus received = RecvStatus::Empty;
        auto event = events.recv_for(until - TestClock::now(), &received);
        if (stop_requested(stop)) return stopped(out);
        if (event) {
            if (auto code = session_end(*event, out)) return code;
            continue;
        }
        if (received == RecvStatus::Closed) std::this_thread::sleep_until(until);  // answers at once otherwise
        return std::nullopt;
    }
}

// How a transfer ended: its status, and whether the deadline cut it short (the status then is
// its progress so far: what the channel took and the note shown then).
struct TransferOutcome {
    TransferStatus status;
    bool timed_out = false;
};

// The finished transfer's status, or its progress at the deadline; or the exit code when the
// session ended (or a stop came) first. A transfer that fails as its session ends (its channel
// closed) is reported as the session's end, which follows at once.
std::variant<TransferOutcome, int> await_transfer(EngineHandle& handle, TestClock::time_point deadline,
                                                 const StopRequest* stop, std::ostream& out) {
    for (;;) {
        if (auto code = watch_session(handle.events, TEST_TRANSFER_POLL, stop, out)) return *code;
        auto status = copy_transfer(*handle.viewer);
        if (status && status->done) {
            if (status->failed) {
                if (auto code = watch_session(handle.events, TEST_SESSION_END_GRACE, stop, out)) return *code;
            }
            return TransferOutcome{*status};
        }
        if (TestClock::now() > deadline) return TransferOutcome{status.value_or(TransferStatus{}), true};
    }
}

}  // namespace

std::vector<PeerMsg> input_burst() {
    return {
        PeerMsg::Mm{0.5, 0.5},
        PeerMsg::Md{0, 0.5, 0.5},
        PeerMsg::Mu{0, 0.5, 0.5},
        PeerMsg::Kd{"KeyA", false},
        PeerMsg::Ku{"KeyA"},
    };
}

TestClock::time_point test_deadline(TestClock::time_point start, std::uint64_t timeout_secs) {
    const auto limit = std::uint64_t(MAX_TEST_TIMEOUT.count());
    return start + std::chrono::seconds(timeout_secs < limit ? timeout_secs : limit);
}

int test_connect_loop(EngineHandle handle, const TestConnectRun& run, TestClock::time_point deadline,
                      std::ostream& out, std::ostream& err, const StopRequest* stop) {
    ViewerShared& viewer = *handle.viewer;
    LoopState state;

    for (;;) {
        const auto now = TestClock::now();
        if (now >= deadline) {
            print_line(out, "TEST FAIL timeout authed=" + yes_no(state.authed) +
                                " frames=" + std::to_string(viewer.frames_received.load()));
            return TEST_EXIT_TIMEOUT;
        }

        RecvStatus received = RecvStatus::Empty;
        auto event = handle.events.recv_for(TEST_PASS_WAIT, &received);
        if (stop_requested(stop)) return stopped(out);
        if (event) {
            if (auto code = on_event(*event, run, state, handle.commands, out, err)) return *code;
        } else if (received == RecvStatus::Closed) {
            // A closed queue answers at once; the pass still takes its time instead of spinning.
            std::this_thread::sleep_until(now + TEST_PASS_WAIT);
        }

        state.frames = viewer.frames_received.load();
        if (run.send_input && state.authed && !state.input_sent && state.frames >= TEST_INPUT_AFTER_FRAMES) {
            for (PeerMsg& msg : input_burst()) handle.commands.send(ui_command::Input{std::move(msg)});
            state.input_sent = true;
        }
        if (state.authed && state.frames >= TEST_OK_FRAMES) break;
    }

    if (run.send_path) {
        handle.commands.send(ui_command::SendFiles{{std::filesystem::path(*run.send_path)}});
        auto outcome = await_transfer(handle, deadline, stop, out);
        if (const int* code = std::get_if<int>(&outcome)) return *code;
        const auto& [result, timed_out] = std::get<TransferOutcome>(outcome);
        print_line(out, "TEST transfer done=" + yes_no(result.done) + " failed=" + yes_no(result.failed) +
                            " bytes=" + std::to_string(result.bytes_sent) + " note=" + printable(result.note));
        if (timed_out) {
            print_line(out, "TEST FAIL timeout transfer bytes=" + std::to_string(result.bytes_sent) +
                                " total=" + std::to_string(result.bytes_total));
        }
        if (!result.done || result.failed) return TEST_EXIT_TRANSFER;
    }

    const auto [width, height] = viewer.read_frame_size();
    print_line(out, "TEST OK frames=" + std::to_string(state.frames) + " size=" + std::to_string(width) + "x" +
                        std::to_string(height));
    handle.commands.send(ui_command::Disconnect{});
    std::this_thread::sleep_for(TEST_HANG_UP_WAIT);
    return TEST_EXIT_OK;
}

int run_test_connect(EngineOptions options, const TestConnectRun& run, StopRequest* stop) {
    EngineHandle handle = start_engine(std::move(options));
    const auto deadline = test_deadline(TestClock::now(), run.timeout_secs);
    // Holds a command sender until the run is over, so the engine stops only after it.
    StopRequest::Hook hook;
    if (stop) hook = stop->on_request([commands = handle.commands] { commands.send(ui_command::Stop{}); });
    return test_connect_loop(std::move(handle), run, deadline, std::cout, std::cerr, stop);
}

}  // namespace nelvora

#include "main/test_connect.h"

#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>

#include "core/text.h"

namespace nelvora {

namespace {

using protocol::PeerMsg;

void print_line(std::ostream& out, const std::string& line) {
    // Scripts read these lines through a pipe, where output is otherwise held back.
    out << line << '\n';
    out.flush();
}

std::string yes_no(bool value) { return value ? "true" : "false"; }

struct LoopState {
    bool authed = false;
    bool input_sent = false;
    std::uint64_t frames = 0;
};

// One engine event; gives the exit code when it ends the run.
std::optional<int> on_event(const UiEvent& event, const TestConnectRun& run, LoopState& state,
                            const Sender<UiCommand>& commands, std::ostream& out) {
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
    std::lock_guard guard(viewer.transfer_lock);
    return viewer.transfer;
}

// The finished transfer's status, or an empty one when none finished by the deadline.
TransferStatus await_transfer(ViewerShared& viewer, TestClock::time_point deadline) {
    for (;;) {
        std::this_thread::sleep_for(TEST_TRANSFER_POLL);
        auto status = copy_transfer(viewer);
        if (status && status->done) return *status;
        if (TestClock::now() > deadline) return TransferStatus{};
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
                      std::ostream& out) {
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
        if (event) {
            if (auto code = on_event(*event, run, state, handle.commands, out)) return *code;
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
        const TransferStatus result = await_transfer(viewer, deadline);
        print_line(out, "TEST transfer done=" + yes_no(result.done) + " failed=" + yes_no(result.failed) +
                            " bytes=" + std::to_string(result.bytes_sent) + " note=" + printable(result.note));
        if (!result.done || result.failed) return TEST_EXIT_TRANSFER;
    }

    const auto [width, height] = viewer.read_frame_size();
    print_line(out, "TEST OK frames=" + std::to_string(state.frames) + " size=" + std::to_string(width) + "x" +
                        std::to_string(height));
    handle.commands.send(ui_command::Disconnect{});
    std::this_thread::sleep_for(TEST_HANG_UP_WAIT);
    return TEST_EXIT_OK;
}

int run_test_connect(EngineOptions options, const TestConnectRun& run) {
    EngineHandle handle = start_engine(std::move(options));
    const auto deadline = test_deadline(TestClock::now(), run.timeout_secs);
    return test_connect_loop(std::move(handle), run, deadline, std::cout);
}

}  // namespace nelvora

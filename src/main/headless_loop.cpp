#include "main/headless_loop.h"

#include <ostream>
#include <type_traits>

#include "core/text.h"

namespace nelvora {

namespace {

void print_line(std::ostream& out, const std::string& line) {
    // Tests and scripts read these lines through a pipe, where output is otherwise held back.
    out << line << '\n';
    out.flush();
}

void on_server(HeadlessState& state, const ServerStatus& status, std::ostream& out) {
    if (const auto* online = std::get_if<server_status::Online>(&status)) {
        // The ID comes from the server: it must not reach the terminal as control codes.
        std::string line = "ready: id=" + printable(online->id) + " password=" + printable(state.password);
        if (line != state.last_ready) {
            print_line(out, line);
            state.last_ready = std::move(line);
        }
    } else if (const auto* offline = std::get_if<server_status::Offline>(&status)) {
        if (offline->reason.empty()) {
            print_line(out, "offline: no server known yet (pass --server <url>)");
        } else {
            print_line(out, "offline: " + printable(offline->reason));
        }
    }
}

}  // namespace

void headless_event(HeadlessState& state, const UiEvent& event, std::ostream& out) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ui_event::Server>) {
                on_server(state, e.status, out);
            } else if constexpr (std::is_same_v<E, ui_event::Password>) {
                state.password = e.otp;
            } else if constexpr (std::is_same_v<E, ui_event::Controllers>) {
                state.busy = !e.list.empty();
            }
        },
        event);
}

int headless_loop(Receiver<UiEvent>& events, std::ostream& out, std::chrono::milliseconds pass_wait) {
    HeadlessState state;
    for (;;) {
        RecvStatus status = RecvStatus::Empty;
        auto event = events.recv_for(pass_wait, &status);
        if (status == RecvStatus::Closed) return 1;
        if (event) headless_event(state, *event, out);
        // Each pass ends here, event or not: the update check and the restart into a downloaded
        // update belong at this point once this build has an updater. `state.busy` gates the
        // restart.
    }
}

}  // namespace nelvora

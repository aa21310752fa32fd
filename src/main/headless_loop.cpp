/*
 * Turns engine events into terminal lines and keeps the windowless host updated. headless_loop
 * waits up to pass_wait for each event and hands it to headless_event, which fills a shared
 * HeadlessState (password, busy flag) and prints through on_server or print_host_report. After
 * each event or timeout, headless_update_pass compares the current update status with what the
 * state says was last shown, so repeats stay silent. The busy flag, set by Controllers events,
 * holds back any restart. A new check starts once more than recheck_period has passed since the
 * last one began.
 */
#include "main/headless_loop.h"

#include <ostream>
#include <string>
#include <type_traits>

#include "core/text.h"
#include "main/output_lines.h"
#include "update/run_installer.h"
#include "update/update_check.h"

namespace nelvora {

namespace {

// A new password alone prints nothing; it shows up in the next "ready:" line, which is printed
// only when it differs from the last one. Offline lines print on every such status, and other
// statuses print nothing.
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

void headless_event(HeadlessState& state, const UiEvent& event, std::ostream& out, std::ostream& err) {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ui_event::Server>) {
                on_server(state, e.status, out);
            } else if constexpr (std::is_same_v<E, ui_event::Password>) {
                state.password = e.otp;
            } else if constexpr (std::is_same_v<E, ui_event::Controllers>) {
                state.busy = !e.list.empty();
            } else if constexpr (std::is_same_v<E, ui_event::Host>) {
                print_host_report(e.report, out, err);
            }
        },
        event);
}

HeadlessUpdater shipped_updater() {
    return HeadlessUpdater{
        [](const UpdateSlot& slot) { start_update_check(slot); },
        [](const std::string& version) { return run_installer(version); },
        std::chrono::hours(6),
    };
}

void headless_update_pass(HeadlessState& state, const UpdateStatus& status, std::ostream& out, std::ostream& err,
                          const std::function<Status(const std::string&)>& restart) {
    const auto announce_download = [&](const std::string& version) {
        // Feed texts reach the terminal, so they go through `printable` like the server's.
        print_line(out, "update: downloading " + printable(version));
        state.announced_download = version;
    };
    if (const auto* downloading = std::get_if<update_status::Downloading>(&status)) {
        // Compares the whole status with the previous pass's, so the same download or failure is
        // printed once, not every pass.
        if (status != state.last_update) announce_download(downloading->version);
    } else if (const auto* failed = std::get_if<update_status::Failed>(&status)) {
        if (status != state.last_update) print_line(out, "update: " + printable(failed->message));
    } else if (const auto* ready = std::get_if<update_status::Ready>(&status)) {
        // A small installer can be fetched whole while the loop waits between two passes.
        if (state.announced_download != ready->version) announce_download(ready->version);
    }
    state.last_update = status;

    const auto* ready = std::get_if<update_status::Ready>(&status);
    if (!ready || state.busy) return;
    // The first failed start prints its reason and records the version. Later passes for that
    // version still call restart, but they print neither the "restarting" line nor the error.
    const bool retry = state.failed_start == ready->version;
    if (!retry) print_line(out, "update: restarting into " + printable(ready->version));
    // Returns only when nothing could be started; the next pass tries again, without repeating itself.
    Status started = restart(ready->version);
    if (started || retry) return;
    print_line(err, "update: " + printable(started.error().display()));
    state.failed_start = ready->version;
}

int headless_loop(Receiver<UiEvent>& events, std::ostream& out, std::ostream& err,
                  const HeadlessUpdater& updater,
                  std::chrono::milliseconds pass_wait, const StopRequest* stop) {
    HeadlessState state;
    UpdateSlot update = make_update_slot();
    // The period counts from the moment the check is asked for, read before it starts.
    auto last_check = updater.now();
    updater.start_check(update);
    for (;;) {
        RecvStatus status = RecvStatus::Empty;
        auto event = events.recv_for(pass_wait, &status);
        const bool stopping = stop && stop->requested();
        // The event from a closed queue is not applied. The code is 0 only when a stop was
        // requested, since the engine then closed its queue on purpose.
        if (status == RecvStatus::Closed) return stopping ? 0 : 1;
        if (event) headless_event(state, *event, out, err);
        // Skipping the update pass here means no installer can start once a stop is requested.
        if (stopping) continue;  // the engine is ending its sessions; its queue closes next

        headless_update_pass(state, read_update_status(*update), out, err, updater.restart);

        const auto now = updater.now();
        // Strictly greater: with the six-hour period, a check started at 00:00 is repeated at the
        // first pass after 06:00, not at 06:00 itself.
        if (now - last_check > updater.recheck_period) {
            last_check = now;
            updater.start_check(update);
        }
    }
}

}  // namespace nelvora

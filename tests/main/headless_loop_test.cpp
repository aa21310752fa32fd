/*
 * Tests the headless loop that turns engine events into terminal lines and drives periodic update
 * checks. run() fills a queue, closes its sender and lets headless_loop drain it, so most tests
 * see the whole output of a finite event stream; the loop gives 1 when the queue closes on its own
 * and 0 when a StopRequest came first. headless_event and headless_update_pass are called directly
 * on a HeadlessState, whose busy flag stands for a connected controller. ManualClock and
 * RecordingUpdater let the threaded tests step time by hand and wait for checks and restarts
 * without real sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "main/headless_loop.h"

using namespace nelvora;
using namespace std::chrono_literals;
using update_status::Ready;

namespace {

// The loop's clock, moved by hand. The loop reads it once as it starts and once per pass, so
// the reads also count its passes.
class ManualClock {
public:
    // Each read bumps the count and wakes waiters, so another thread can tell how many passes the
    // loop has made.
    std::chrono::steady_clock::time_point now() {
        std::lock_guard lock(mutex_);
        ++reads_;
        read_.notify_all();
        return now_;
    }
    // Only changes what later reads return; it is not a read and wakes no waiter.
    void advance(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Waits (with a wide margin for a loaded machine) until the loop has read the clock `n` times.
    bool wait_for_reads(int n) {
        std::unique_lock lock(mutex_);
        // False if the count is not reached in 20 seconds, so a test fails instead of hanging.
        return read_.wait_for(lock, 20s, [&] { return reads_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable read_;
    std::chrono::steady_clock::time_point now_{};
    int reads_ = 0;
};

// Builders for the event kinds the tests send most often.
UiEvent online(std::string id) { return ui_event::Server{server_status::Online{std::move(id)}}; }
UiEvent offline(std::string reason) { return ui_event::Server{server_status::Offline{std::move(reason)}}; }
UiEvent password(std::string otp) { return ui_event::Password{std::move(otp)}; }

// No update check, no restart: these tests are about the server lines.
HeadlessUpdater quiet_updater() {
    // The check does nothing and the restart reports success; the six-hour period keeps a second
    // check from coming due during a test.
    return HeadlessUpdater{[](const UpdateSlot&) {}, [](const std::string&) { return ok_status(); },
                           std::chrono::hours(6)};
}

// Feeds the events, closes the queue as a dying engine would, and gives the exit code and output.
std::pair<int, std::string> run(std::vector<UiEvent> events, std::string* err_lines = nullptr) {
    // Every event is queued before the loop runs and resetting the sender closes the queue, so the
    // loop handles them all and then ends.
    auto [sender, receiver] = make_queue<UiEvent>();
    for (auto& event : events) sender.send(std::move(event));
    sender.reset();
    std::ostringstream out;
    std::ostringstream err;
    int code = headless_loop(receiver, out, err, quiet_updater());
    if (err_lines) *err_lines = err.str();
    return {code, out.str()};
}

// A ready line prints only when the id or password differs from the last ready line: an outage in
// between forces none, a new password shows with the next online, and Connecting and notices print
// nothing. In the trace, the online after the outage is silent, the next one prints with 222222,
// and 987654321 prints as a new id.
TEST(HeadlessLoop, PrintsReadyOnlyWhenTheLineChanges) {
    auto [code, out] = run({
        password("111111"),
        ui_event::Server{server_status::Connecting{}},
        online("123456789"),
        online("123456789"),        // re-registration, same line
        offline("connection lost"),
        online("123456789"),        // still the same line after an outage
        password("222222"),         // shows only with the next registration
        ui_event::Notice{"ignored"},
        online("123456789"),
        online("987654321"),
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out,
              "ready: id=123456789 password=111111\n"
              "offline: connection lost\n"
              "ready: id=123456789 password=222222\n"
              "ready: id=987654321 password=222222\n");
}

// Offline lines are never deduplicated, and an empty reason prints as a hint to pass --server.
TEST(HeadlessLoop, EveryOfflinePrints) {
    auto [code, out] = run({offline(""), offline(""), offline("refused"), offline("refused")});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out,
              "offline: no server known yet (pass --server <url>)\n"
              "offline: no server known yet (pass --server <url>)\n"
              "offline: refused\n"
              "offline: refused\n");
}

UiEvent host(HostReport report) { return ui_event::Host{std::move(report)}; }

// Host reports print in event order: joins, leaves and sharing changes on standard output, with a
// missing name shown as "a device", while a peer failure and the refused-asking report go to
// standard error. Controller lists and notices add no line.
TEST(HeadlessLoop, HostReportsPrintInTheirOrderAmongTheOtherLines) {
    using namespace host_report;
    std::string err;
    auto [code, out] = run(
        {
            password("111111"),
            online("123456789"),
            host(PeerFailed{"could not build the peer: no webrtcbin"}),
            host(Joined{"555 666 777"}),
            ui_event::Controllers{{ControllerInfo{"s1", "555 666 777", true}}},
            host(SharingStarted{"x264enc"}),
            host(Joined{std::nullopt}),
            offline("connection lost"),
            host(SharingStopped{"Screen sharing stopped: pipeline error"}),
            ui_event::Notice{"Screen sharing stopped: pipeline error"},  // the window's banner: no line
            host(Left{"555 666 777"}),
            host(Left{std::nullopt}),
            host(AskingNeedsWindow{}),
        },
        &err);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out,
              "ready: id=123456789 password=111111\n"
              "session: 555 666 777 connected\n"
              "screen: sharing started (x264enc encoder)\n"
              "session: a device connected\n"
              "offline: connection lost\n"
              "screen: Screen sharing stopped: pipeline error\n"
              "session: 555 666 777 disconnected\n"
              "session: a device disconnected\n");
    EXPECT_EQ(err,
              "host: could not build the peer: no webrtcbin\n"
              "host: asking before each connection needs the window; refusing controllers\n");
}

// Each control character in outside text becomes '?': ESC, CR, LF and BEL alike, and the two-byte
// C1 CSI becomes a single '?'. The line's own newline is added after the filtering, so it
// survives.
TEST(HeadlessLoop, OutsideTextCannotReachTheTerminalAsControls) {
    auto [code, out] = run({
        offline("bad\x1b[2J\rgone\n"),
        password("123\a"),
        online("12\x1b]0;x\x07"),
        online("1\xc2\x9b" "2"),  // C1 CSI
    });
    EXPECT_EQ(out,
              "offline: bad?[2J?gone?\n"
              "ready: id=12?]0;x? password=123?\n"
              "ready: id=1?2 password=123?\n");

    // The requester's name comes from the server, errors and capture reasons from libraries.
    std::string err;
    // std::tie reuses the variables from the first run; host names and library errors go through
    // the same filter.
    std::tie(code, out) = run({host(host_report::Joined{"ev\x1b[2Jil"}), host(host_report::Left{"a\nb"}),
                               host(host_report::SharingStopped{"Screen sharing stopped: \x07"}),
                               host(host_report::PeerFailed{"bad\r\n"})},
                              &err);
    EXPECT_EQ(out,
              "session: ev?[2Jil connected\n"
              "session: a?b disconnected\n"
              "screen: Screen sharing stopped: ?\n");
    EXPECT_EQ(err, "host: bad??\n");
}

// A queue that closes before any event still counts as the engine ending on its own: 1 and no
// output.
TEST(HeadlessLoop, ClosedQueueWithoutEventsIsAFailure) {
    auto [code, out] = run({});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "");
}

// The stop is requested before the event is sent, so the loop must still print what is queued and
// then end with 0; the one check reports a ready version, yet no restart follows.
TEST(HeadlessLoop, AfterAStopRequestTheEnginesEndIsANormalEndAndNoUpdateStarts) {
    auto [sender, receiver] = make_queue<UiEvent>();
    StopRequest stop;
    int checks = 0, restarts = 0;
    // Marks the slot Ready under its mutex at once, the way a finished download would.
    HeadlessUpdater updater{[&](const UpdateSlot& slot) {
                                ++checks;
                                std::lock_guard lock(slot->mutex);
                                slot->status = Ready{"v9"};
                            },
                            [&](const std::string&) {
                                ++restarts;
                                return ok_status();
                            }, std::chrono::hours(6)};
    // The engine reports what it does as it stops, then its queue closes.
    stop.request();
    sender.send(online("42"));
    sender.reset();
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(headless_loop(receiver, out, err, updater, 5ms, &stop), 0);
    EXPECT_EQ(out.str(), "ready: id=42 password=\n") << "events still print while the engine stops";
    // Exactly one check: the loop starts one as it begins, even with a stop already requested.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(restarts, 0) << "no restart into an update once the program is stopping";
}

// Empty passes do not end the loop: the engine thread waits for the starting read plus four pass
// reads before sending, then three more reads before closing; on a timeout the id it sends makes
// the output check fail.
TEST(HeadlessLoop, QuietPassesKeepWaiting) {
    auto [sender, receiver] = make_queue<UiEvent>();
    ManualClock clock;
    HeadlessUpdater updater = quiet_updater();
    updater.now = [&] { return clock.now(); };
    // The sender is moved into the thread, so the reset there is what closes the queue.
    std::thread engine([&clock, sender = std::move(sender)]() mutable {
        bool passed = clock.wait_for_reads(1 + 4);  // several empty passes first
        sender.send(online(passed ? "42" : "too few passes"));
        clock.wait_for_reads(clock.reads() + 3);
        sender.reset();
    });
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(headless_loop(receiver, out, err, updater, 5ms), 1);
    engine.join();
    EXPECT_EQ(out.str(), "ready: id=42 password=\n");
}

// busy is true whenever the latest list has any controller, whatever its flag, and false for an
// empty list; these events print nothing.
TEST(HeadlessEvent, BusyFollowsTheLatestControllerList) {
    HeadlessState state;
    std::ostringstream out;
    std::ostringstream err;
    headless_event(state, ui_event::Controllers{{ControllerInfo{"s1", "555", false}}}, out, err);
    EXPECT_TRUE(state.busy);
    headless_event(state, ui_event::Controllers{{ControllerInfo{"s1", "555", true}}}, out, err);
    EXPECT_TRUE(state.busy);
    headless_event(state, ui_event::Controllers{{}}, out, err);
    EXPECT_FALSE(state.busy);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
}

}  // namespace

namespace {

using namespace update_status;

// One call of headless_update_pass: the status it sees and whether a controller is connected.
struct Pass {
    UpdateStatus status;
    bool busy = false;
};

// The expected standard output and the versions passed to the restart after all passes of a case.
struct UpdateLinesCase {
    const char* name;
    std::vector<Pass> passes;
    std::string out;
    std::vector<std::string> restarts;
    std::string err;  // what a failing installer start leaves on standard error
};

// What run_installer gives back when the installer lies in a folder mounted noexec.
const Error NOEXEC = Error("Permission denied").context("cannot start /run/user/1000/nelvora/Nelvora-Update");

TEST(HeadlessUpdatePass, PrintsChangesOnlyAndRestartsWhenIdle) {
    // Each status prints only when it differs from the last one printed, and a Checking in between
    // lets the same failure print again. Ready first prints a downloading line if that version was
    // not yet announced, and nothing restarts while busy. When idle, Ready asks for a restart on
    // every pass but prints the restarting line and the start failure once: three idle passes give
    // three restarts and one error line.
    const UpdateLinesCase cases[] = {
        {"downloading twice, then ready",
         {{Downloading{"v0.2"}}, {Downloading{"v0.2"}}, {Ready{"v0.2"}}},
         "update: downloading v0.2\nupdate: restarting into v0.2\n",
         {"v0.2"},
         "update: cannot start /run/user/1000/nelvora/Nelvora-Update: Permission denied\n"},
        {"downloaded whole between two passes",
         {{Checking{}}, {Ready{"v0.2"}}},
         "update: downloading v0.2\nupdate: restarting into v0.2\n",
         {"v0.2"},
         "update: cannot start /run/user/1000/nelvora/Nelvora-Update: Permission denied\n"},
        {"ready while a controller is connected",
         {{Ready{"v3"}, true}, {Ready{"v3"}, true}},
         "update: downloading v3\n",
         {}},
        {"another version downloaded whole after a failure",
         {{Downloading{"v1"}}, {Failed{"boom"}}, {Ready{"v2"}, true}},
         "update: downloading v1\nupdate: boom\nupdate: downloading v2\n",
         {}},
        {"a new version while downloading",
         {{Downloading{"0.2"}}, {Downloading{"0.3"}}},
         "update: downloading 0.2\nupdate: downloading 0.3\n",
         {}},
        {"failed, checking, the same failure",
         {{Failed{"boom"}}, {Checking{}}, {Failed{"boom"}}},
         "update: boom\nupdate: boom\n",
         {}},
        {"the same failure on every pass", {{Failed{"boom"}}, {Failed{"boom"}}}, "update: boom\n", {}},
        {"another failure", {{Failed{"a"}}, {Failed{"b"}}}, "update: a\nupdate: b\n", {}},
        {"quiet statuses", {{Idle{}}, {Checking{}}, {UpToDate{}}}, "", {}},
        {"ready waits for the controller, then retries each pass, saying why once",
         {{Downloading{"v1"}}, {Ready{"v1"}, true}, {Ready{"v1"}}, {Ready{"v1"}}, {Ready{"v1"}}},
         "update: downloading v1\nupdate: restarting into v1\n",
         {"v1", "v1", "v1"},
         "update: cannot start /run/user/1000/nelvora/Nelvora-Update: Permission denied\n"},
        {"feed texts cannot drive the terminal",
         {{Downloading{"v1\x1b[2J"}}, {Failed{"bad\r\n"}}},
         "update: downloading v1?[2J\nupdate: bad??\n",
         {}},
    };
    for (const auto& c : cases) {
        HeadlessState state;
        std::ostringstream out, err;
        std::vector<std::string> restarts;
        for (const auto& pass : c.passes) {
            // Only busy is set per pass; the rest of the state carries over between passes of one
            // case.
            state.busy = pass.busy;
            // Each restart is recorded and fails as a noexec mount would, so the error line's
            // format is checked too.
            headless_update_pass(state, pass.status, out, err, [&](const std::string& v) -> Status {
                restarts.push_back(v);
                return NOEXEC;
            });
        }
        EXPECT_EQ(out.str(), c.out) << c.name;
        EXPECT_EQ(restarts, c.restarts) << c.name;
        EXPECT_EQ(err.str(), c.err) << c.name;
    }
}

// A controller list with one entry or none, to switch busy on or off.
UiEvent controllers(bool any) {
    ui_event::Controllers list;
    if (any) list.list.push_back(ControllerInfo{"s1", "555", true});
    return list;
}

// The loop's update check and installer start, recorded; the test waits on what they saw.
struct RecordingUpdater {
    std::mutex mutex;
    std::condition_variable changed;
    UpdateSlot slot;
    int checks = 0;
    std::vector<std::string> restarts;

    // Both callbacks record under the recorder's mutex and notify; the slot kept is the one the
    // loop passed, so a test can write a status into it. Time comes from the manual clock.
    HeadlessUpdater updater(std::chrono::milliseconds period, ManualClock& clock) {
        return HeadlessUpdater{
            [this](const UpdateSlot& s) {
                std::lock_guard lock(mutex);
                slot = s;
                checks++;
                changed.notify_all();
            },
            [this](const std::string& v) {
                std::lock_guard lock(mutex);
                restarts.push_back(v);
                changed.notify_all();
                return ok_status();
            },
            period,
            [&clock] { return clock.now(); },
        };
    }
    template <class Pred>
    bool wait_until(Pred done) {
        std::unique_lock lock(mutex);
        // The predicate runs with the recorder's mutex held, so it may read checks, slot and
        // restarts directly; false after 20 seconds.
        return changed.wait_for(lock, 20s, [&] { return done(); });
    }
};

// A headless loop with a recording updater on a manual clock, ended when the test ends.
struct UpdateLoop : ::testing::Test {
    // The update period; tests move the clock one millisecond past it to make a check due.
    static constexpr auto period = 40ms;
    Sender<UiEvent> sender;
    Receiver<UiEvent> receiver;
    ManualClock clock;
    RecordingUpdater recorder;
    // Declared after recorder and clock, so both are already constructed when it is built from
    // them.
    HeadlessUpdater updater = recorder.updater(period, clock);
    std::ostringstream out;
    std::ostringstream err;
    std::thread loop;

    void SetUp() override {
        // Each test gets a fresh queue; the default-constructed ends are replaced by the new pair.
        auto queue = make_queue<UiEvent>();
        sender = std::move(queue.sender);
        receiver = std::move(queue.receiver);
    }
    void start() {
        // The loop runs on its own thread and ends only once the sender is reset.
        loop = std::thread([this] { headless_loop(receiver, out, err, updater, 5ms); });
    }
    void finish() {
        sender.reset();
        // Resetting closes the queue so the join can return; when TearDown calls this again, the
        // joinable check skips the second join.
        if (loop.joinable()) loop.join();
    }
    void TearDown() override { finish(); }
};

// The clock moves on while the first check is being started (a loaded machine): the period
// still counts from the moment it was asked for, so the next check is not a period late.
TEST_F(UpdateLoop, ThePeriodCountsFromWhenTheCheckWasAskedFor) {
    // Wraps the recorder's check so the first call moves the clock a whole period on before
    // recording.
    auto record = updater.start_check;
    bool first = true;
    updater.start_check = [&](const UpdateSlot& slot) {
        if (std::exchange(first, false)) clock.advance(period + 1ms);
        record(slot);
    };
    start();
    // The clock never moves again, so a second check comes only if the deadline counts from the
    // read taken before the first check; counted from after it, this wait would time out.
    EXPECT_TRUE(recorder.wait_until([&] { return recorder.checks >= 2; })) << "the second check waits a period more";
}

TEST_F(UpdateLoop, AReadyUpdateWaitsForTheControllerAndChecksRecur) {
    // Queued before the loop starts, so its first pass already knows a controller is connected.
    sender.send(controllers(true));
    start();
    // The loop hands over its slot with the first check; the test then writes Ready into it as a
    // finished download would.
    ASSERT_TRUE(recorder.wait_until([&] { return recorder.slot != nullptr; })) << "a check starts with the loop";
    {
        std::lock_guard lock(recorder.slot->mutex);
        recorder.slot->status = Ready{"v2"};
    }
    // Each step past a period brings one more check, so after three steps there have been four.
    for (int i = 1; i <= 3; ++i) {
        clock.advance(period + 1ms);
        EXPECT_TRUE(recorder.wait_until([&] { return recorder.checks == 1 + i; }))
            << "a check is asked for again after each period";
    }
    // More passes without the clock moving: no further check, and no restart under a controller.
    ASSERT_TRUE(clock.wait_for_reads(clock.reads() + 3));
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_EQ(recorder.restarts.size(), 0u) << "a controller is connected";
        EXPECT_EQ(recorder.checks, 4) << "no check before the period is over";
    }

    // An empty list clears busy, and a later pass restarts into the ready version.
    sender.send(controllers(false));
    EXPECT_TRUE(recorder.wait_until([&] { return !recorder.restarts.empty(); }));
    // The loop is ended before its output is read, so the stream is not read while the loop thread
    // may still write to it.
    finish();
    ASSERT_GE(recorder.restarts.size(), 1u);
    EXPECT_EQ(recorder.restarts.front(), "v2");
    // Only the start of the output and a non-empty restart list are required, since more passes
    // may run before the queue closes.
    EXPECT_TRUE(out.str().starts_with("update: downloading v2\nupdate: restarting into v2\n")) << out.str();
}

}  // namespace

/*
 * Runs test_connect_loop against a fake engine made of in-process queues and a shared viewer
 * state, then checks the lines it prints, its exit code and the commands it sends back. FakeEngine
 * creates both queues and hands the loop an EngineHandle holding the opposite ends. run_loop moves
 * the command receiver into a recorder thread that turns each command into text. On SendFiles that
 * thread also changes the frame count and size, writes the transfer status, and can request a stop
 * or push more events. The table cases queue all events before the loop starts. The timing tests
 * instead feed events from the test thread while the loop runs on a thread of its own.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/overloaded.h"
#include "main/test_connect.h"

using namespace nelvora;
using namespace std::chrono_literals;

namespace {

using protocol::PeerMsg;

// Builders for the events the loop reacts to; cases put them in the queue in the order the engine
// would send them.
UiEvent online() { return ui_event::Server{server_status::Online{"111222333"}}; }
UiEvent need_password(bool wrong) { return ui_event::Session{session_status::NeedPassword{wrong}}; }
UiEvent connected(std::string name, std::string platform) {
    return ui_event::Session{session_status::Connected{std::move(name), std::move(platform)}};
}
UiEvent ended(std::string reason) { return ui_event::Session{session_status::Ended{std::move(reason)}}; }

// Turns a command into one line so that whole command sequences compare as string vectors. Input
// writes the peer message's text after "input ", which is why BURST holds that text. Any kind not
// listed becomes "other", so an unexpected command still shows up in a mismatch.
std::string describe(const UiCommand& command) {
    return std::visit(Overloaded{
                          [](const ui_command::Connect& c) { return "connect " + c.id; },
                          [](const ui_command::Password& c) { return "password [" + c.password + "]"; },
                          [](const ui_command::Input& c) {
                              std::string text = "input ";
                              protocol::write_peer_msg(c.msg, text);
                              return text;
                          },
                          [](const ui_command::SendFiles& c) {
                              std::string text = "send";
                              for (const auto& path : c.paths) text += " " + path.string();
                              return text;
                          },
                          [](const ui_command::Disconnect&) { return std::string("disconnect"); },
                          [](const auto&) { return std::string("other"); },
                      },
                      command);
}

// The five input commands the loop sends once authed and at five or more frames: move, press and
// release at the centre, then key down and key up. The timing test shows they go out once.
const std::vector<std::string> BURST = {
    R"(input {"t":"mm","x":0.5,"y":0.5})",    R"(input {"t":"md","b":0,"x":0.5,"y":0.5})",
    R"(input {"t":"mu","b":0,"x":0.5,"y":0.5})", R"(input {"t":"kd","code":"KeyA"})",
    R"(input {"t":"ku","code":"KeyA"})",
};

// `a` is taken by value so temporaries can be chained, as in concat(concat(DIALLED, BURST),
// {"disconnect"}).
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<UiEvent> concat_events(std::vector<UiEvent> a, const std::vector<UiEvent>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The engine's side of a run: the queues and the shared state, with a thread that records
// every command and, when asked for a transfer, writes the given status.
struct FakeEngine {
    // Resetting this sender closes the event queue, which the cases use to model an engine that
    // has ended.
    Sender<UiEvent> events;
    Receiver<UiCommand> commands;
    // The same object is reachable through the handle, so frame counts and sizes the test writes
    // are what the loop reads.
    ViewerSharedRef viewer = std::make_shared<ViewerShared>();
    EngineHandle handle;

    FakeEngine() {
        auto ui = make_queue<UiEvent>();
        auto cmd = make_queue<UiCommand>();
        events = std::move(ui.sender);
        commands = std::move(cmd.receiver);
        // The loop gets the receiving end of the events and the sending end of the commands, the
        // reverse of the fields above.
        handle = EngineHandle{std::move(ui.receiver), std::move(cmd.sender), viewer, std::make_shared<UiWaker>()};
        // The size printed in OK lines unless SendFiles changes it to 800x600.
        viewer->frame_size = {1280, 720};
    }
};

struct ConnectOutcome {
    // -1 means the loop never returned a code.
    int code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> commands;
};

// Runs the loop against `engine`; on SendFiles the frame count and size change, so the lines
// show which of them were read when.
// With `stop_at_send`, a stop is requested when the transfer starts; `at_send` are the events
// the engine sends once it has written the transfer's status.
ConnectOutcome run_loop(FakeEngine& engine, const TestConnectRun& run, TestClock::time_point deadline,
                 std::optional<TransferStatus> transfer = std::nullopt, bool stop_at_send = false,
                 const std::vector<UiEvent>& at_send = {}) {
    ConnectOutcome outcome;
    StopRequest stop;
    // The lambda owns the receiver, and recv ends the loop once it returns empty after the command
    // queue closes.
    std::thread recorder([&, commands = std::move(engine.commands)]() mutable {
        while (auto command = commands.recv()) {
            // Every change is made before the command is recorded, so by the time the loop can see
            // "send" in effect the count is 99 and the size is 800x600. TransferDoneThenOk expects
            // frames=40 but size=800x600, which shows the count is the one read earlier and the
            // size is read fresh.
            if (std::holds_alternative<ui_command::SendFiles>(*command)) {
                if (stop_at_send) stop.request();
                engine.viewer->frames_received = 99;
                {
                    // The size is written under the lock because the loop reads it from its own
                    // thread.
                    std::lock_guard guard(engine.viewer->frame_size_lock);
                    engine.viewer->frame_size = {800, 600};
                }
                // Storing nullopt models a transfer that never started; that case expects bytes=0
                // and an empty note.
                engine.viewer->transfer.store(transfer);
                // These events go out only after the status is stored, so the loop sees the
                // interrupted status together with the session's end.
                for (const UiEvent& event : at_send) engine.events.send(event);
            }
            outcome.commands.push_back(describe(*command));
        }
    });
    std::ostringstream out;
    std::ostringstream err;
    // The loop runs on this thread; the stop pointer lets the recorder end it from the other
    // thread.
    outcome.code = test_connect_loop(std::move(engine.handle), run, deadline, out, err, &stop);
    recorder.join();  // the loop dropped the handle, which closes the command queue
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// The id is given with spaces, and the expected commands show it passed on as given, as "connect
// 111 222 333".
TestConnectRun make_run(std::string password = "pw", bool send_input = true,
                        std::optional<std::string> send_path = std::nullopt) {
    TestConnectRun run;
    run.id = "111 222 333";
    run.password = std::move(password);
    run.send_input = send_input;
    run.send_path = std::move(send_path);
    return run;
}

struct ConnectCase {
    const char* name;
    std::vector<UiEvent> events;
    // The frame count stored before the loop starts; OK needs at least 30, and the burst needs at
    // least 5.
    std::uint64_t frames;
    TestConnectRun run;
    bool engine_ends;  // the event queue closes after the events
    std::optional<TransferStatus> transfer;
    int code;
    std::string out;
    std::vector<std::string> commands;
    bool stop_at_send = false;
    std::vector<UiEvent> at_send;
};

// Lets gtest print a case by its name alone instead of dumping its bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

// The connect sent on Online and the password sent on NeedPassword, with the password shown in
// brackets.
const std::vector<std::string> DIALLED = {"connect 111 222 333", "password [pw]"};

std::vector<ConnectCase> cases() {
    // A full path to an authed session. The server and session Connecting events and the Notice
    // print nothing.
    std::vector<UiEvent> authed = {ui_event::Server{server_status::Connecting{}}, online(),
                                   ui_event::Session{session_status::Connecting{}}, need_password(false),
                                   ui_event::Notice{"ignored"}, connected("box", "linux")};
    // Fields in order: note, bytes, total, done, failed. For example, running prints "bytes=10
    // total=4096" in the timeout line.
    const TransferStatus saved{"Saved 2 file(s).", 4096, 4096, true, false};
    const TransferStatus refused{"unsafe path refused: a:b\n", 10, 4096, true, true};
    const TransferStatus running{"Sending 2 file(s)…", 10, 4096, false, false};
    const TransferStatus interrupted{"Transfer interrupted.", 10, 4096, true, true};
    // Exit codes as the cases expect them: 0 OK, 1 timeout, 2 wrong password, 3 closed (the
    // session ended or a stop), 4 a transfer that failed or did not finish. Control characters in
    // printed texts become '?'. A failed or late transfer sends no disconnect.
    return {
        {"BurstOnceThenOkEvenWithThirtyFramesAtOnce", authed, 40, make_run(), false, {}, 0,
         "TEST authed host=box platform=linux\nTEST OK frames=40 size=1280x720\n",
         concat(concat(DIALLED, BURST), {"disconnect"})},
        {"NoInputSendsNone", authed, 40, make_run("pw", false), false, {}, 0,
         "TEST authed host=box platform=linux\nTEST OK frames=40 size=1280x720\n", concat(DIALLED, {"disconnect"})},
        {"WrongPasswordEndsWithoutRetry", {online(), need_password(false), need_password(true), need_password(false)}, 0,
         make_run(), false, {}, 2, "TEST FAIL wrong password\n", DIALLED},
        {"EndedSessionGivesItsReasonPrintable", {online(), ended("declined\x1b[2J")}, 0, make_run(), false, {}, 3,
         "TEST FAIL closed: declined?[2J\n", {"connect 111 222 333"}},
        {"EveryOnlineDialsAndEveryChallengeAnswersWithTheEmptyPassword",
         {online(), need_password(false), online(), need_password(false)}, 3, make_run(""), false, {}, 1,
         "TEST FAIL timeout authed=false frames=3\n",
         {"connect 111 222 333", "password []", "connect 111 222 333", "password []"}},
        {"AuthedButTooFewFramesTimesOutAfterTheBurst", authed, 7, make_run(), true, {}, 1,
         "TEST authed host=box platform=linux\nTEST FAIL timeout authed=true frames=7\n", concat(DIALLED, BURST)},
        {"HostTextsArePrintable", {online(), connected("b\nox", "li\x7fnux")}, 30, make_run("pw", false), false, {}, 0,
         "TEST authed host=b?ox platform=li?nux\nTEST OK frames=30 size=1280x720\n",
         {"connect 111 222 333", "disconnect"}},
        // The OK line keeps the count that ended the loop, the size is read just before it.
        {"TransferDoneThenOk", authed, 40, make_run("pw", false, "/data/a dir/"), false, saved, 0,
         "TEST authed host=box platform=linux\n"
         "TEST transfer done=true failed=false bytes=4096 note=Saved 2 file(s).\n"
         "TEST OK frames=40 size=800x600\n",
         concat(DIALLED, {"send /data/a dir/", "disconnect"})},
        {"TransferFailedIsCodeFourWithoutDisconnect", authed, 40, make_run("pw", false, "x"), false, refused, 4,
         "TEST authed host=box platform=linux\n"
         "TEST transfer done=true failed=true bytes=10 note=unsafe path refused: a:b?\n",
         concat(DIALLED, {"send x"})},
        // The deadline reports the progress so far, and that it was the deadline that ended it.
        {"TransferNotDoneByTheDeadlineReportsItsProgress", authed, 40, make_run("pw", false, "x"), false, running, 4,
         "TEST authed host=box platform=linux\n"
         "TEST transfer done=false failed=false bytes=10 note=Sending 2 file(s)…\n"
         "TEST FAIL timeout transfer bytes=10 total=4096\n",
         concat(DIALLED, {"send x"})},
        {"TransferNeverStartedByTheDeadlineIsEmpty", authed, 40, make_run("pw", false, "x"), false, std::nullopt, 4,
         "TEST authed host=box platform=linux\n"
         "TEST transfer done=false failed=false bytes=0 note=\n"
         "TEST FAIL timeout transfer bytes=0 total=0\n",
         concat(DIALLED, {"send x"})},
        // Events after the one that ended the loop are read while the transfer runs.
        {"SessionEndDuringTheTransferEndsTheRunBeforeItsDeadline",
         concat_events(authed, {ended("The other side ended the session.")}), 40, make_run("pw", false, "x"), false,
         running, 3, "TEST authed host=box platform=linux\nTEST FAIL closed: The other side ended the session.\n",
         concat(DIALLED, {"send x"})},
        {"TransferInterruptedAsTheSessionEndsIsTheSessionsEnd", authed, 40, make_run("pw", false, "x"), false,
         interrupted, 3, "TEST authed host=box platform=linux\nTEST FAIL closed: The other side ended the session.\n",
         concat(DIALLED, {"send x"}), false, {ended("The other side ended the session.")}},
        {"StopDuringTheTransferEndsTheRunAsClosed", authed, 40, make_run("pw", false, "x"), false, running, 3,
         "TEST authed host=box platform=linux\nTEST FAIL closed: stopped\n", concat(DIALLED, {"send x"}), true},
    };
}

class TestConnectLoop : public testing::TestWithParam<ConnectCase> {};

TEST_P(TestConnectLoop, LinesCodeAndCommands) {
    const ConnectCase& c = GetParam();
    FakeEngine engine;
    // Set before the loop starts, so the count is already there when the loop reaches the authed
    // state.
    engine.viewer->frames_received = c.frames;
    for (const UiEvent& event : c.events) engine.events.send(event);
    // With the sender kept open, timeout cases wait for the one-second deadline instead of seeing
    // a closed queue.
    if (c.engine_ends) engine.events.reset();
    auto outcome = run_loop(engine, c.run, TestClock::now() + 1s, c.transfer, c.stop_at_send, c.at_send);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.commands, c.commands);
}

// The case names become test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Runs, TestConnectLoop, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// The client's engine is a host too: what its host side reports prints as on a headless host.
TEST(TestConnectLoopHost, HostReportsPrintBetweenTheTestLines) {
    FakeEngine engine;
    engine.viewer->frames_received = 40;
    // Host reports come mixed with the session events: Joined prints on stdout ahead of the TEST
    // lines, and PeerFailed goes to stderr.
    for (UiEvent event : {online(), UiEvent{ui_event::Host{host_report::PeerFailed{"no peer"}}},
                          UiEvent{ui_event::Host{host_report::Joined{"555"}}}, need_password(false),
                          connected("box", "linux")}) {
        engine.events.send(std::move(event));
    }
    auto outcome = run_loop(engine, make_run("pw", false), TestClock::now() + 1s);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.out,
              "session: 555 connected\nTEST authed host=box platform=linux\nTEST OK frames=40 size=1280x720\n");
    EXPECT_EQ(outcome.err, "host: no peer\n");
}

// Waits for the next command, up to `timeout`.
std::optional<std::string> next_command(Receiver<UiCommand>& commands, std::chrono::milliseconds timeout) {
    // Empty when nothing arrives within the timeout, which the timing tests read as "no command
    // sent".
    auto command = commands.recv_for(timeout);
    if (!command) return std::nullopt;
    return describe(*command);
}

TEST(TestConnectLoopTiming, SlowVideoGetsTheBurstAtFiveFramesExactlyOnce) {
    FakeEngine engine;
    // The commands are taken here so this thread can read them one by one while the loop runs.
    Receiver<UiCommand> commands = std::move(engine.commands);
    ViewerSharedRef viewer = engine.viewer;
    std::ostringstream out;
    std::ostringstream err;
    int code = -1;
    // The loop needs its own thread so this thread can act as the engine, step by step.
    std::thread client(
        [&] { code = test_connect_loop(std::move(engine.handle), make_run(), TestClock::now() + 10s, out, err); });

    engine.events.send(online());
    EXPECT_EQ(next_command(commands, 2s), "connect 111 222 333");
    engine.events.send(need_password(false));
    EXPECT_EQ(next_command(commands, 2s), "password [pw]");
    // Set before Connected, so the loop sees four frames when it becomes authed.
    viewer->frames_received = 4;
    engine.events.send(connected("box", "linux"));
    // No event follows Connected, so the burst at five frames depends on the loop checking the
    // frame count without being woken by an event.
    EXPECT_EQ(next_command(commands, 600ms), std::nullopt) << "four frames are not enough";
    viewer->frames_received = 5;
    for (const std::string& expected : BURST) EXPECT_EQ(next_command(commands, 2s), expected);
    viewer->frames_received = 29;
    // 29 frames is below the 30 that end the run, and the burst must not go out a second time.
    EXPECT_EQ(next_command(commands, 600ms), std::nullopt) << "the burst goes out once";
    viewer->frames_received = 31;
    EXPECT_EQ(next_command(commands, 2s), "disconnect");
    client.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.str(), "TEST authed host=box platform=linux\nTEST OK frames=31 size=1280x720\n");
}

// CPU time of the calling thread only, so the measurement covers the loop running on this thread.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(TestConnectLoopTiming, AStopEndsTheRunAtOnceAsAClosedSession) {
    FakeEngine engine;
    Receiver<UiCommand> commands = std::move(engine.commands);
    StopRequest stop;
    std::ostringstream out;
    std::ostringstream err;
    int code = -1;
    const auto started = TestClock::now();
    std::thread client(
        [&] { code = test_connect_loop(std::move(engine.handle), make_run(), started + 10s, out, err, &stop); });
    // The loop is now waiting for a password challenge that never comes, so only the stop can end
    // it before the 10s deadline.
    engine.events.send(online());
    EXPECT_EQ(next_command(commands, 2s), "connect 111 222 333");
    stop.request();
    client.join();
    // Well under the 10s deadline, so the stop is acted on at once rather than at the deadline.
    EXPECT_LT(TestClock::now() - started, 2s);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(out.str(), "TEST FAIL closed: stopped\n");
}

TEST(TestConnectLoopTiming, AnEndedEngineIsWaitedOutWithoutSpinning) {
    FakeEngine engine;
    // Both queue ends are gone before the loop starts, so no event or command can ever get
    // through.
    engine.events.reset();
    engine.commands.reset();  // commands to a gone engine are dropped without notice
    std::ostringstream out;
    std::ostringstream err;
    const auto started = TestClock::now();
    const double cpu_before = thread_cpu_seconds();
    int code = test_connect_loop(std::move(engine.handle), make_run(), started + 1s, out, err);
    const double cpu = thread_cpu_seconds() - cpu_before;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out.str(), "TEST FAIL timeout authed=false frames=0\n");
    // The loop must still wait out the full deadline instead of returning when the queue is
    // closed.
    EXPECT_GE(TestClock::now() - started, 1s);
    // Under 0.1s of CPU over a wait of one second means the loop sleeps instead of polling the
    // closed queue.
    EXPECT_LT(cpu, 0.1) << "a closed queue must not make the loop spin";
}

TEST(TestDeadline, IsWholeSecondsAndClampedToADay) {
    const auto start = TestClock::now();
    struct Row {
        std::uint64_t secs;
        std::chrono::seconds expected;
    };
    // The seconds are added to start as given: 0 gives start itself, and anything above 86400, up
    // to the largest uint64, gives exactly one day.
    for (const Row& row : std::vector<Row>{{0, 0s},
                                           {40, 40s},
                                           {86400, 86400s},
                                           {86401, 86400s},
                                           {std::numeric_limits<std::uint64_t>::max(), 86400s}}) {
        EXPECT_EQ(test_deadline(start, row.secs) - start, row.expected) << row.secs;
    }
}

}  // namespace

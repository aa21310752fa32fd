// The signals that ask the program to end, each in a child process of its own.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "os/stop_signals.h"

using namespace nelvora;
using namespace std::chrono_literals;

namespace {

// In the child: the first signal raises the stop; 0 when it did within the time, 1 otherwise.
bool first_signal_raises_the_stop(int sig) {
    // Static so the stop, the promise and the hook registration share one lifetime, set up once in
    // the child process that runs this.
    static StopRequest stop;
    static std::promise<void> raised;
    // The hook sets the promise when the stop is requested, so the wait below can tell whether the
    // signal got through.
    static StopRequest::Hook hook = stop.on_request([] { raised.set_value(); });
    os::watch_stop_signals(stop);
    ::kill(::getpid(), sig);
    // Signal delivery and the hook can run on another thread, so the result is waited for, up to
    // 10s.
    return raised.get_future().wait_for(10s) == std::future_status::ready;
}

class StopSignals : public ::testing::TestWithParam<int> {
protected:
    // The threadsafe style has gtest run the child as a fresh run of the test binary instead of a
    // plain fork of this process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exit code 1 means the first signal raised no stop, and 2 means the second signal did not kill
// the process within 10s.
TEST_P(StopSignals, TheFirstRaisesTheStopAndTheSecondEndsTheProcessAtOnce) {
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            if (!first_signal_raises_the_stop(sig)) ::_exit(1);
            ::kill(::getpid(), sig);
            ::sleep(10);
            ::_exit(2);
        },
        ::testing::KilledBySignal(sig), "");
}

// A second signal different from the first must also kill; for SIGHUP the test uses SIGTERM as the
// second.
TEST_P(StopSignals, ALaterDifferentSignalEndsTheProcessToo) {
    const int sig = GetParam();
    EXPECT_EXIT(
        {
            if (!first_signal_raises_the_stop(sig)) ::_exit(1);
            ::kill(::getpid(), SIGHUP == sig ? SIGTERM : SIGHUP);
            ::sleep(10);
            ::_exit(2);
        },
        ::testing::KilledBySignal(SIGHUP == sig ? SIGTERM : SIGHUP), "");
}

// Each test name ends in the signal's short name, such as TERM.
INSTANTIATE_TEST_SUITE_P(Each, StopSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// Once the signals are watched, writing to a pipe whose reader is closed must fail with EPIPE,
// giving exit code 0, instead of the process being killed by SIGPIPE.
TEST_F(StopSignals, AWriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
    EXPECT_EXIT(
        {
            StopRequest stop;
            os::watch_stop_signals(stop);
            int fds[2];
            if (::pipe(fds) != 0) ::_exit(3);
            ::close(fds[0]);
            const bool failed = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
            ::_exit(failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

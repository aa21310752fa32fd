// The status slot: when a check may start, and what its thread publishes.

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support/scoped_env.h"
#include "update/feed_servers.h"
#include "update/pending_installer.h"
#include "update/run_installer.h"
#include "update/update_check.h"

using namespace nelvora;
namespace nt = nelvora::testing;
using namespace std::chrono_literals;

namespace {

// Polls up to 1000 times, 10 ms apart (about ten seconds), and returns the first status that is
// neither Checking nor Downloading; if the check never settles it returns Checking, so the
// caller's equality check fails instead of hanging.
UpdateStatus wait_until_settled(UpdateStatusSlot& slot) {
    for (int i = 0; i < 1000; ++i) {
        UpdateStatus now = read_update_status(slot);
        if (!std::holds_alternative<update_status::Checking>(now) &&
            !std::holds_alternative<update_status::Downloading>(now)) {
            return now;
        }
        std::this_thread::sleep_for(10ms);
    }
    return update_status::Checking{};
}

TEST(StartUpdateCheck, RunningOrReadyRefusesAndChangesNothing) {
    nt::ScopedEnv env;
    env.unset("NELVORA_TEST_FEED_PORTS");  // a check that ran would fail at once
    const UpdateStatus busy[] = {update_status::Checking{}, update_status::Downloading{"v9"},
                                 update_status::Ready{"v9"}};
    // Checking, Downloading and Ready each count as busy, so start_update_check must leave the
    // status as set and never call the repaint callback.
    for (const auto& status : busy) {
        UpdateSlot slot = make_update_slot();
        slot->status = status;
        std::atomic<int> repaints{0};
        start_update_check(slot, [&] { repaints++; });
        // The pause gives a thread that was started by mistake time to write Failed or repaint
        // before the two assertions look.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(read_update_status(*slot), status);
        EXPECT_EQ(repaints.load(), 0);
    }
}

// Idle, UpToDate and Failed all let a check start, and with no feed configured it ends Failed with
// this exact text, replacing even the earlier Failed{"before"}.
TEST(StartUpdateCheck, FromIdleUpToDateOrFailedAFailingCheckEndsFailed) {
    nt::ScopedEnv env;
    env.unset("NELVORA_TEST_FEED_PORTS");
    const UpdateStatus idle[] = {update_status::Idle{}, update_status::UpToDate{}, update_status::Failed{"before"}};
    for (const auto& status : idle) {
        UpdateSlot slot = make_update_slot();
        slot->status = status;
        start_update_check(slot);
        EXPECT_NE(read_update_status(*slot), status) << "Checking is written before the call returns";
        EXPECT_EQ(wait_until_settled(*slot),
                  UpdateStatus(update_status::Failed{"could not reach the update server: no update feed configured"}));
    }
}

TEST(UpdateWorker, PublishesDownloadingThenReadyWithARepaintAfterEach) {
    nt::TempDir dir;
    nt::TestAuthority ca = nt::make_test_authority(dir.path() / "ca", "worker");
    nt::HttpsFileServer server(dir.path() / "server", ca);
    server.put("/files/installer", "#!/bin/sh\n");
    // The feed names the installer's URL and a digest computed from the served file, so the
    // downloaded bytes pass the digest check.
    server.put("/nelvora/latest.json", R"({"version":"v1.0","linux":{"url":")" + server.url("/files/installer") +
                                           R"(","sha256":")" + nt::sha256sum(server.root() / "files/installer") +
                                           "\"}}");
    nt::UpdateTestEnv env(ca.ca_cert, server.port(), nt::closed_port());

    UpdateSlot slot = make_update_slot();
    std::mutex seen_mutex;
    std::vector<UpdateStatus> seen;  // the slot as each repaint finds it
    start_update_check(slot, [&] {
        std::lock_guard lock(seen_mutex);
        seen.push_back(read_update_status(*slot));
    });
    // The first call has already written Checking, so this call must be refused; its callback
    // fails the test if it ever runs.
    start_update_check(slot, [&] { ADD_FAILURE() << "a second check started"; });
    EXPECT_EQ(wait_until_settled(*slot), UpdateStatus(update_status::Ready{"v1.0"}));
    std::lock_guard lock(seen_mutex);
    // Exactly two repaints, one after Downloading and one after Ready, and none for Checking; the
    // lock is needed because the worker thread appends to seen.
    EXPECT_EQ(seen, (std::vector<UpdateStatus>{update_status::Downloading{"v1.0"}, update_status::Ready{"v1.0"}}));
}

TEST(RunInstaller, ReturnsWhenNothingIsPendingOrTheStartFailsAndSaysWhy) {
    // The pending slot is process-wide and never cleared: this child runs the test in a freshly
    // started copy of the program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Prints "started" or the error's display text, then exits with 7, so each EXPECT_EXIT can
    // match both the code and the whole stderr line.
    const auto report = [](const Status& started) {
        std::fprintf(stderr, "%s\n", started ? "started" : started.error().display().c_str());
        _exit(7);
    };
    // With nothing pending, run_installer must return an error; exit code 8 marks the case where a
    // pending installer was already set.
    EXPECT_EXIT(
        {
            if (!pending_installer()) report(run_installer("v1"));
            _exit(8);
        },
        ::testing::ExitedWithCode(7), "^no update has been downloaded\n$");
    // The path does not exist, so starting fails and the message ends with the system's text for
    // that error.
    EXPECT_EXIT(
        {
            set_pending_installer("/nonexistent/Nelvora-Update");
            report(run_installer("v1"));
        },
        ::testing::ExitedWithCode(7), "^cannot start /nonexistent/Nelvora-Update: No such file or directory\n$");
}

}  // namespace

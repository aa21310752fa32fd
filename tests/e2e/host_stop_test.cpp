// A host asked to end by a signal, as real processes: its controllers learn of the end at once,
// and the host leaves in its own time with code 0.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/e2e_setup.h"
#include "e2e/output_lines.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const std::string ENDED_BY_HOST = "The other side ended the session.";

std::string random_bytes(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    std::mt19937_64 gen(seed);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t r = gen();
        std::memcpy(bytes.data() + i, &r, 8);
    }
    return bytes;
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Any file below `root` that holds bytes: a transfer is under way.
bool bytes_arrived(const fs::path& root) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code gone;
        if (it->is_regular_file(gone) && it->file_size(gone) > 0) return true;
    }
    return false;
}

// What is left of the time from `start` to `start + span`, stretched like every wait here.
std::chrono::milliseconds left_of(Clock::time_point start, std::chrono::milliseconds span) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + span * test_slowdown() - Clock::now());
    return std::max(left, 0ms) / test_slowdown();
}

struct HostStop : ::testing::Test {
    TempDir dir;
    OnlineHost online;

    std::string host_root() const { return dir.path() + "/host"; }
    fs::path inbox() const { return host_root() + "/inbox"; }

    void start_host() {
        online = start_online_host(dir, host_root());
        ASSERT_FALSE(online.id.empty()) << (online.host ? online.host->err() : "no server");
    }

    // A controller whose video flows.
    std::unique_ptr<Process> streaming(const std::string& name) {
        auto probe = start_probe(online, dir.path() + "/" + name, {"--seconds", "120", "--timeout", "120"});
        EXPECT_TRUE(probe->wait_line("^probe window-start", 30s)) << probe->err();
        return probe;
    }
};

TEST_F(HostStop, TermEndsAStreamingAndASendingControllerAtOnceAndExitsZero) {
    ASSERT_NO_FATAL_FAILURE(start_host());
    auto watcher = streaming("c1");
    const fs::path source = dir.path() + "/send/big.bin";
    write_file(source, random_bytes(64u << 20, 5));
    auto sender = start_client(online, dir.path() + "/c2", {"--no-input", "--send", source.string(), "--timeout", "90"});
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until && !bytes_arrived(inbox())) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(bytes_arrived(inbox())) << sender->err();
    ASSERT_FALSE(sender->wait_exit(0ms)) << "the transfer ended before the host was stopped";

    const auto stopped = Clock::now();
    online.host->signal(SIGTERM);
    auto watched = watcher->wait_line("^probe FAIL closed: (.*)$", left_of(stopped, 2s));
    ASSERT_TRUE(watched) << watcher->err();
    EXPECT_EQ((*watched)[1], ENDED_BY_HOST);
    auto sent = sender->wait_line("^TEST FAIL closed: (.*)$", left_of(stopped, 2s));
    ASSERT_TRUE(sent) << sender->err() << joined(sender->lines());
    EXPECT_EQ((*sent)[1], ENDED_BY_HOST) << "not a lost connection";
    EXPECT_EQ(sender->wait_exit(left_of(stopped, 2s)), 3);
    EXPECT_EQ(online.host->wait_exit(left_of(stopped, 5s)), 0) << online.host->err();
    EXPECT_TRUE(fs::is_empty(inbox())) << "nothing of the unfinished file is left, under any name";
}

class HostStopBy : public HostStop, public ::testing::WithParamInterface<int> {};

TEST_P(HostStopBy, EndsTheSessionAndExitsZero) {
    ASSERT_NO_FATAL_FAILURE(start_host());
    auto watcher = streaming("c1");
    const auto stopped = Clock::now();
    online.host->signal(GetParam());
    auto watched = watcher->wait_line("^probe FAIL closed: (.*)$", left_of(stopped, 2s));
    ASSERT_TRUE(watched) << watcher->err();
    EXPECT_EQ((*watched)[1], ENDED_BY_HOST);
    EXPECT_EQ(online.host->wait_exit(left_of(stopped, 5s)), 0) << online.host->err();
}

INSTANTIATE_TEST_SUITE_P(Signals, HostStopBy, ::testing::Values(SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(HostStop, ASecondSignalDuringTheStopEndsTheHostAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start_host());
    auto watcher = streaming("c1");
    // Two different signals, so the second is not merged into the first while both wait.
    online.host->signal(SIGTERM);
    online.host->signal(SIGINT);
    const auto code = online.host->wait_exit(5s);
    ASSERT_TRUE(code) << online.host->err();
    EXPECT_TRUE(*code == -SIGINT || *code == -SIGTERM) << "exit code " << *code;
}

// The host's lines piped into a reader that leaves after the ready line (as `head -1` does
// after its line): the host's standard output is closed from then on. The host takes the
// shell's place, so its exit code is seen.
TEST(HostOutput, AClosedStandardOutputDoesNotEndTheHost) {
    TempDir dir;
    auto server = start_server(dir);
    ASSERT_GT(server.port, 0);
    Process pipeline({"/bin/bash", "-c", "exec \"$0\" --headless --test-source --server \"$1\" > >(sed '/^ready: /q')",
                      nelvora_bin(), ws_url(server.port)},
                     private_env(dir.path() + "/host"));
    auto ready = pipeline.wait_line(R"(^ready: id=(\d+) password=(\S+)$)", 20s);
    ASSERT_TRUE(ready) << pipeline.err() << joined(pipeline.lines());

    // The session and the input make the host write lines nobody reads.
    OnlineHost host;
    host.url = ws_url(server.port);
    host.id = (*ready)[1];
    host.password = (*ready)[2];
    auto client = start_client(host, dir.path() + "/client", {"--timeout", "30"});
    EXPECT_EQ(client->wait_exit(40s), 0) << client->err();
    auto again = start_client(host, dir.path() + "/client", {"--timeout", "30"});
    EXPECT_EQ(again->wait_exit(40s), 0) << again->err() << "\n" << pipeline.err();
    EXPECT_EQ(pipeline.wait_exit(0ms), std::nullopt) << "the host is still running";
    pipeline.signal(SIGTERM);
    EXPECT_EQ(pipeline.wait_exit(5s), 0) << pipeline.err();
}

}  // namespace

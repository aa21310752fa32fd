// Faults during a session, as real processes: the signalling server dies, a controller dies in
// the middle of a transfer, the capture pipeline breaks. Each time the host must keep serving.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_setup.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Reads in binary so the comparison with the random source is byte for byte. A missing file gives
// an empty string.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// How many descriptors of process `pid` are open on `file`.
int open_descriptors(pid_t pid, const fs::path& file) {
    int n = 0;
    std::error_code ec;
    // weakly_canonical resolves links and dot parts so the path can equal the resolved link
    // targets the kernel shows under /proc/<pid>/fd.
    const fs::path wanted = fs::weakly_canonical(file, ec);
    // With an error code, a vanished process or an unreadable fd directory ends the loop at once
    // and gives 0 instead of throwing.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        // A descriptor can close between the listing and the read. Its own error code then gives
        // an empty path, which matches nothing.
        std::error_code gone;
        if (fs::read_symlink(fd.path(), gone) == wanted) ++n;
    }
    return n;
}

// The received file still under its temporary name, if one is there.
std::optional<fs::path> temporary_in(const fs::path& inbox) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(inbox, ec)) {
        const std::string name = entry.path().filename().string();
        // The first entry in directory order with a dot-prefixed ".nelvora-" name ending in
        // ".partial" is taken.
        if (name.starts_with(".nelvora-") && name.ends_with(".partial")) return entry.path();
    }
    return std::nullopt;
}

// Counts the lines from index from onward that start with prefix, each bool adding 0 or 1. A from
// at or past the end gives 0.
int count_from(const std::vector<std::string>& lines, std::size_t from, const std::string& prefix) {
    int n = 0;
    for (std::size_t i = from; i < lines.size(); ++i) n += lines[i].starts_with(prefix);
    return n;
}

std::size_t index_of(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].starts_with(prefix)) return i;
    }
    // No match returns lines.size(), so count_from starting there counts 0, and comparing with
    // size() tests for absence.
    return lines.size();
}

// Each test owns a temp dir: the host's files lie below host/ and each controller's below its own
// name, so no two processes share settings or an inbox.
struct Faults : ::testing::Test {
    TempDir dir;
    Server server;
    std::unique_ptr<Process> host;
    std::string id, password;

    std::string host_root() const { return dir.path() + "/host"; }
    fs::path inbox() const { return host_root() + "/inbox"; }

    // An ASSERT in a void helper only returns from the helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE. Server and host are moved in before the check, so even a failed
    // start leaves them owned by the fixture.
    void start_host() {
        auto online = start_online_host(dir, host_root());
        server = std::move(online.server);
        host = std::move(online.host);
        ASSERT_FALSE(online.id.empty()) << (host ? host->err() : "no server");
        id = online.id;
        password = online.password;
    }

    // Builds the URL from server.port each time, so it stays right after the server is replaced on
    // the same port.
    std::unique_ptr<Process> probe(const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> argv = {stream_probe_bin(), "--connect", id, "--password", password,
                                         "--server", ws_url(server.port), "--warmup", "0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(argv, private_env(dir.path() + "/" + name));
    }

    std::unique_ptr<Process> client(const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> argv = {nelvora_bin(), "--test-connect", id, "--password", password,
                                         "--server", ws_url(server.port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(argv, private_env(dir.path() + "/" + name));
    }
};

// Frames counted by the next "probe tick" line.
std::optional<long> next_tick_frames(Process& p) {
    auto tick = p.wait_line(R"(^probe tick n=\d+ frames=(\d+) )", 5s);
    if (!tick) return std::nullopt;
    return std::stol((*tick)[1]);
}

}  // namespace

TEST_F(Faults, SessionOutlivesTheSignallingServerAndTheHostComesBackWithItsId) {
    ASSERT_NO_FATAL_FAILURE(start_host());
    // Streams with ticks for up to 120 s, long enough to outlast the server's kill and restart.
    auto streaming = probe("c1", {"--seconds", "120", "--timeout", "120", "--ticks"});
    ASSERT_TRUE(streaming->wait_line("^probe window-start", 30s)) << streaming->err();
    ASSERT_TRUE(host->wait_line(R"(^session: \S+ connected$)", 5s));

    // Kept so the new server can bind the same port: the host only knows the old URL.
    const int port = server.port;
    // SIGKILL lets the server close nothing cleanly, so the host must notice the loss on its own.
    server.process->signal(SIGKILL);
    ASSERT_TRUE(server.process->wait_exit(5s));
    ASSERT_TRUE(host->wait_line(R"(^offline: )", 15s)) << "the host noticed the server go";

    // Without the server: frames keep coming, and the host still takes the controller's input.
    const std::size_t offline_at = index_of(host->lines(), "offline: ");
    streaming->wait_line("(?!x)x", 0ms);  // matches nothing: skips the ticks from before
    auto before = next_tick_frames(*streaming);
    ASSERT_TRUE(before) << streaming->err();
    // Two ticks are skipped, so before and after are three tick intervals apart.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(next_tick_frames(*streaming));
    auto after = next_tick_frames(*streaming);
    ASSERT_TRUE(after);
    // About 90 frames in three seconds; fewer in the slow sanitizer builds.
    EXPECT_GT(*after - *before, 45 / test_slowdown()) << "frames keep coming";
    // Counting from the offline line means only mouse moves the host logged after losing the
    // server count.
    EXPECT_GE(count_from(host->lines(), offline_at, "INPUT {\"t\":\"mm\""), 2) << "input goes on peer to peer";
    // A second "session: " line anywhere in the run would mean the session was logged as ending.
    EXPECT_EQ(count_from(host->lines(), 0, "session: "), 1) << "the session did not end";

    // Back on the same port with the same IDs file: the host registers under its old ID.
    auto again = start_server(dir, {}, port);
    ASSERT_EQ(again.port, port) << again.process->err();
    server = std::move(again);
    EXPECT_TRUE(server.process->wait_line("^registered " + id + "$", 30s)) << server.process->err();

    // A new controller gets in, while the first one is still streaming.
    auto second = client("c2", {"--timeout", "30"});
    EXPECT_EQ(second->wait_exit(40s), 0) << second->err();
    EXPECT_TRUE(second->wait_line(R"(^TEST OK frames=\d+ size=1280x720$)", 1s));
    auto still = next_tick_frames(*streaming);
    ASSERT_TRUE(still) << "the first controller is still there";
    // The frame counter has grown past the last tick before the restart, so the first stream went
    // on.
    EXPECT_GT(*still, *after);
    EXPECT_EQ(index_of(streaming->lines(), "probe FAIL"), streaming->lines().size());
}

TEST_F(Faults, ControllerKilledMidTransferLeavesNothingOfTheFileAndTheNextTransferWorks) {
    ASSERT_NO_FATAL_FAILURE(start_host());
    const fs::path source = dir.path() + "/send/big.bin";
    fs::create_directories(source.parent_path());
    // 32 MiB of data from a fixed seed: the same bytes on every run, and enough that the kill
    // lands mid-transfer.
    std::string bytes(32u << 20, '\0');
    std::mt19937_64 gen(11);
    // Whole 8-byte words are filled, and 32 << 20 is a multiple of 8, so no tail stays zero.
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        const std::uint64_t r = gen();
        std::memcpy(bytes.data() + i, &r, 8);
    }
    std::ofstream(source, std::ios::binary) << bytes;

    auto sender = client("c1", {"--no-input", "--send", source.string(), "--timeout", "60"});
    const auto until = std::chrono::steady_clock::now() + 40s;
    std::optional<fs::path> partial;
    std::error_code ec;
    // Polls every 5 ms, for at most 40 s, until a partial file holding bytes exists. The error
    // code keeps file_size from throwing if the file vanishes.
    while (std::chrono::steady_clock::now() < until && !(partial && fs::file_size(*partial, ec) > 0)) {
        partial = temporary_in(inbox());
        std::this_thread::sleep_for(5ms);
    }
    // Killed outright, so the host gets no clean close of the session.
    sender->signal(SIGKILL);
    ASSERT_TRUE(sender->wait_exit(5s));
    ASSERT_TRUE(partial) << "no bytes arrived: " << sender->err();
    // A partial file as large as the source would mean everything had arrived before the kill.
    ASSERT_LT(fs::file_size(*partial), bytes.size()) << "the kill came too late to land mid-transfer";
    EXPECT_FALSE(fs::exists(inbox() / "big.bin")) << "the file is not whole: it has no real name yet";
    // Exactly one descriptor: the host still holds the partial file open.
    EXPECT_EQ(open_descriptors(host->pid(), *partial), 1) << "the host writes the file while the session lives";

    // The vanished peer is noticed by the connection's own checks only.
    ASSERT_TRUE(host->wait_line(R"(^session: \S+ disconnected$)", 90s)) << host->err();
    // The line comes just before the peer is torn down, which removes what never arrived whole.
    const auto closing = std::chrono::steady_clock::now() + 5s;
    while (fs::exists(*partial) && std::chrono::steady_clock::now() < closing) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fs::exists(*partial)) << "the session ended with the partial file still there";
    // The inbox is empty, so nothing of the file remains under either name.
    EXPECT_TRUE(fs::is_empty(inbox()));

    // A fresh controller directory. Its success shows the broken transfer left nothing that blocks
    // the next one.
    auto next = client("c2", {"--no-input", "--send", source.string(), "--timeout", "60"});
    EXPECT_EQ(next->wait_exit(70s), 0) << next->err();
    // The full size, 33554432 bytes, must be reported, so a short or partial save does not match.
    EXPECT_TRUE(next->wait_line("^TEST transfer done=true failed=false bytes=" + std::to_string(bytes.size()) +
                                    " note=1 file\\(s\\) saved to ",
                                1s));
    EXPECT_TRUE(read_all(inbox() / "big.bin") == bytes) << "the whole copy takes the real name";
}

TEST_F(Faults, BrokenCaptureStopsEveryControllerAndTheNextOneStartsANewCapture) {
    // A custom pipeline whose identity element fails after 200 frames, about 6.7 s of video.
    fs::create_directories(host_root() + "/config");
    // Written before the host starts, so the host picks this pipeline up from its private config
    // directory.
    std::ofstream(host_root() + "/config/config.json")
        << R"({"capture_pipeline": "videotestsrc is-live=true ! video/x-raw,format=I420,width=640,height=360,)"
           R"(framerate=30/1 ! identity error-after=200 ! x264enc tune=zerolatency speed-preset=ultrafast )"
           R"(key-int-max=600 bframes=0 threads=2 ! video/x-h264,profile=constrained-baseline"})";
    ASSERT_NO_FATAL_FAILURE(start_host());

    std::vector<std::unique_ptr<Process>> watching;
    // Two controllers, to check that a capture failure ends every session, not just one.
    for (const char* name : {"c1", "c2"}) watching.push_back(probe(name, {"--seconds", "60", "--timeout", "60"}));
    for (auto& p : watching) ASSERT_TRUE(p->wait_line("^probe window-start", 30s)) << p->err();
    ASSERT_TRUE(host->wait_line(R"(^screen: sharing started \(custom encoder\)$)", 1s));

    // Group 1 is the message shown to controllers, and group 2 is the pipeline's error inside it.
    auto stopped = host->wait_line(R"(^screen: (Screen sharing stopped: (.+))$)", 20s);
    ASSERT_TRUE(stopped) << host->err();
    const std::string message = (*stopped)[1];
    EXPECT_EQ((*stopped)[2], "Failed after iterations as requested.") << "the pipeline's own error";
    for (auto& p : watching) {
        auto closed = p->wait_line("^probe FAIL closed: (.*)$", 10s);
        ASSERT_TRUE(closed) << p->err();
        EXPECT_EQ((*closed)[1], message) << "each controller is told why";
        // Each probe reports the host's reason and then exits with code 1.
        EXPECT_EQ(p->wait_exit(5s), 1);
    }
    // Both disconnects are awaited, so the next client meets a host without sessions.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(host->wait_line(R"(^session: \S+ disconnected$)", 10s));

    auto next = client("c3", {"--timeout", "30"});
    EXPECT_TRUE(host->wait_line(R"(^screen: sharing started \(custom encoder\)$)", 30s)) << "a new capture";
    EXPECT_EQ(next->wait_exit(40s), 0) << next->err();
    // 640x360 shows the client is served by the custom pipeline, not the 1280x720 default source.
    EXPECT_TRUE(next->wait_line(R"(^TEST OK frames=(\d+) size=640x360$)", 1s));
    // A zero timeout returns nullopt while the process is still running.
    EXPECT_EQ(host->wait_exit(0ms), std::nullopt) << "the host keeps running";
}

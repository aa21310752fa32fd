// The scripted test client against a headless test-source host, as real processes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_setup.h"
#include "e2e/output_lines.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Everything a test checks of one client run, gathered after the client has ended.
struct ClientRun {
    std::optional<int> code;
    std::vector<std::string> lines;
    std::string err;
};

// Runs the client to its end with files of its own below `root`.
ClientRun run_client(const std::string& root, std::vector<std::string> args) {
    // The binary is put first, so callers pass only options.
    args.insert(args.begin(), nelvora_bin());
    Process client(args, private_env(root));
    ClientRun run;
    run.code = client.wait_exit(45s);
    client.wait_line("(?!x)x", 2s);  // matches nothing: returns once the output has been read to its end
    run.lines = client.lines();
    run.err = client.err();
    return run;
}

// Creates missing parent folders, so each nested file is written with one call.
void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string random_bytes(std::size_t n) {
    // A fixed seed gives the same bytes for the same n on every run and call. Each call starts
    // over, so shorter results are prefixes of longer ones, and a.bin and c.bin in the shrink test
    // hold the same bytes.
    std::mt19937 gen(7);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = char(gen());
    return bytes;
}

// Every path below `root` with its content; folders map to nothing.
std::map<std::string, std::optional<std::string>> snapshot(const fs::path& root) {
    std::map<std::string, std::optional<std::string>> items;
    // Without an error_code this iterator throws when root is missing. Keys are paths relative to
    // root, so two trees compare by name, kind (a folder maps to nullopt) and content, and an
    // empty folder must exist on both sides.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            items[rel] = std::nullopt;
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            items[rel] = content.str();
        }
    }
    return items;
}

class TestClient : public testing::Test {
protected:
    void SetUp() override {
        // The host is started already online. Server and host are moved out so they live as long
        // as the test, and SetUp fails with the host's error output when no ID came back.
        auto online = start_online_host(dir_, host_root(), {{"COMPUTERNAME", "e2e-host"}});
        server_ = std::move(online.server);
        host_ = std::move(online.host);
        ASSERT_FALSE(online.id.empty()) << (host_ ? host_->err() : "no server");
        id_ = online.id;
        password_ = online.password;
    }

    std::string url() const { return ws_url(server_.port); }
    std::string host_root() const { return dir_.path() + "/host"; }
    fs::path inbox() const { return host_root() + "/inbox"; }

    // The client against this host, with the given options after the ID, password and server.
    ClientRun connect(std::vector<std::string> extra, std::optional<std::string> password = std::nullopt) {
        // The timeout is scaled by test_slowdown; a password given by the test replaces the
        // host's, and every other argument stays the same.
        std::vector<std::string> args = {"--test-connect", id_, "--password", password.value_or(password_),
                                         "--server", url(), "--timeout", std::to_string(30 * test_slowdown())};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_client(dir_.path() + "/client", args);
    }

    TempDir dir_;
    Server server_;
    std::unique_ptr<Process> host_;
    std::string id_, password_;
};

const std::string AUTHED = "TEST authed host=e2e-host platform=linux";
const std::string OK_LINE = R"(^TEST OK frames=(\d+) size=1280x720$)";

TEST_F(TestClient, AuthenticatesGetsVideoAndTheHostSeesTheInputBurstInOrder) {
    auto run = connect({});
    ASSERT_EQ(run.code, 0) << joined(run.lines) << run.err;
    // Two lines without --send: authed and TEST OK, with no transfer line.
    ASSERT_EQ(run.lines.size(), 2u) << joined(run.lines);
    EXPECT_EQ(run.lines[0], AUTHED);
    std::smatch ok;
    ASSERT_TRUE(std::regex_match(run.lines[1], ok, std::regex(OK_LINE))) << run.lines[1];
    // At least 30 frames must have arrived.
    EXPECT_GE(std::stoull(ok[1]), 30u);

    // The session's end and the input are printed by different threads: a burst that came just
    // before the Bye may be printed just after the session's end.
    EXPECT_TRUE(host_->wait_line(R"(^session: \S+ disconnected$)", 3s)) << joined(host_->lines());
    // Compared as a whole list, so both the order and the count of the five events matter.
    EXPECT_EQ(host_->lines_starting("INPUT ", 5, 3s),
              (std::vector<std::string>{
                  R"(INPUT {"t":"mm","x":0.5,"y":0.5})",
                  R"(INPUT {"t":"md","b":0,"x":0.5,"y":0.5})",
                  R"(INPUT {"t":"mu","b":0,"x":0.5,"y":0.5})",
                  R"(INPUT {"t":"kd","code":"KeyA"})",
                  R"(INPUT {"t":"ku","code":"KeyA"})",
              }));
}

TEST_F(TestClient, WrongPasswordFailsAtOnceWithCodeTwo) {
    // A wrong password ends the run with code 2 and a single line, with no authed line before it.
    auto run = connect({}, "not-the-password");
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_EQ(run.lines, std::vector<std::string>{"TEST FAIL wrong password"});
}

TEST_F(TestClient, SendsAFolderTreeByteIdenticalAndNoInputWithNoInput) {
    const fs::path tree = dir_.path() + "/send/tree";
    // 6 MiB and 123 bytes, 6291579 in all.
    const std::string big = random_bytes(6 * 1024 * 1024 + 123);
    write_file(tree / "note.txt", "hello\n");
    write_file(tree / "sub" / "big.bin", big);
    fs::create_directories(tree / "sub" / "empty");

    auto run = connect({"--no-input", "--send", tree.string()});
    ASSERT_EQ(run.code, 0) << joined(run.lines) << run.err;
    ASSERT_EQ(run.lines.size(), 3u) << joined(run.lines);
    EXPECT_EQ(run.lines[0], AUTHED);
    // The reported bytes are the sizes of the two files: big plus the six bytes of "hello\n"; the
    // empty folder adds nothing.
    const std::string bytes = std::to_string(big.size() + 6);
    EXPECT_TRUE(run.lines[1].starts_with("TEST transfer done=true failed=false bytes=" + bytes + " note="))
        << run.lines[1];
    EXPECT_TRUE(std::regex_match(run.lines[2], std::regex(OK_LINE))) << run.lines[2];

    // snapshot throws on a missing folder, so the folder's presence is asserted first.
    ASSERT_TRUE(fs::is_directory(inbox() / "tree"));
    // Equality of the snapshots includes the empty folder sub/empty.
    EXPECT_TRUE(snapshot(inbox() / "tree") == snapshot(tree)) << "the received tree differs from the sent one";
    EXPECT_TRUE(host_->wait_line(R"(^session: \S+ disconnected$)", 3s));
    // With --no-input the host must print no INPUT line at all.
    EXPECT_EQ(starting_with(host_->lines(), "INPUT "), std::vector<std::string>{});
}

TEST_F(TestClient, PathTheHostRefusesFailsTheTransferWithCodeFour) {
    const fs::path file = dir_.path() + "/send/bad:name.txt";  // ":" is refused in received names
    write_file(file, "x");

    auto run = connect({"--no-input", "--send", file.string()});
    // Code 4 comes with authed and a failed transfer line; the refused name is not created in the
    // inbox.
    EXPECT_EQ(run.code, 4) << joined(run.lines) << run.err;
    ASSERT_EQ(run.lines.size(), 2u) << joined(run.lines);
    EXPECT_EQ(run.lines[0], AUTHED);
    EXPECT_TRUE(std::regex_match(run.lines[1], std::regex(R"(^TEST transfer done=true failed=true bytes=\d+ note=.+)")))
        << run.lines[1];
    EXPECT_FALSE(fs::exists(inbox() / "bad:name.txt"));
}

TEST_F(TestClient, AFileThatShrinksWhileSentFailsAloneAndTheOthersArriveWhole) {
    const fs::path tree = dir_.path() + "/send/tree";
    // 8, 4 and 8 MiB: 8388608, 4194304 and 8388608 bytes.
    const std::string a = random_bytes(8 << 20), b = random_bytes(4 << 20), c = random_bytes(8 << 20);
    write_file(tree / "a.bin", a);
    write_file(tree / "b.bin", b);
    write_file(tree / "c.bin", c);

    std::vector<std::string> args = {nelvora_bin(), "--test-connect", id_, "--password", password_, "--server", url(),
                                     "--timeout", std::to_string(30 * test_slowdown()), "--no-input", "--send",
                                     tree.string()};
    Process client(args, private_env(dir_.path() + "/client"));
    // Once bytes arrive the walk has measured every file: b.bin then shrinks before it is read out.
    const auto until = std::chrono::steady_clock::now() + 30s * test_slowdown();
    auto arriving = [&] {
        std::error_code ec;
        // The error_code forms keep the loop from throwing while the inbox, or a file in it, does
        // not yet exist.
        for (fs::recursive_directory_iterator it(inbox(), ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec) && it->file_size(ec) > 0) return true;
        }
        return false;
    };
    while (std::chrono::steady_clock::now() < until && !arriving()) std::this_thread::sleep_for(1ms);
    // b.bin drops to 1000 bytes after its size was measured, so fewer bytes are read out than were
    // announced.
    fs::resize_file(tree / "b.bin", 1000);

    // Code 4 marks the failed transfer; the note names b.bin alone.
    ASSERT_EQ(client.wait_exit(40s), 4) << client.err();
    client.wait_line("(?!x)x", 2s);  // matches nothing: returns once the output has been read to its end
    const auto lines = client.lines();
    ASSERT_EQ(lines.size(), 2u) << joined(lines);
    EXPECT_TRUE(lines[1].starts_with("TEST transfer done=true failed=true ")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" note=The remote device could not save the files: file ended short of its size: "
                                   "tree/b.bin"))
        << lines[1];
    EXPECT_TRUE(read_text(inbox() / "tree/a.bin") == a) << "the file before it arrived whole";
    EXPECT_TRUE(read_text(inbox() / "tree/c.bin") == c) << "the file after it arrived whole";
    // Exactly two entries, a.bin and c.bin, with no part of b.bin and no temporary left.
    EXPECT_EQ(snapshot(inbox() / "tree").size(), 2u) << "nothing of the short file is left";
}

// The host's inbox on a file system of 2 MiB of its own (a private mount namespace; the tests
// run as root), and an 8 MiB file sent to it.
TEST(TestClientFullDisk, TheHostReportsNoSpaceAndKeepsNothingOfTheFile) {
    TempDir dir;
    auto server = start_server(dir);
    ASSERT_GT(server.port, 0);
    const std::string root = dir.path() + "/host", inbox = root + "/inbox";
    fs::create_directories(inbox);
    auto env = private_env(root);
    env["COMPUTERNAME"] = "full-host";
    // unshare -m with private propagation keeps the 2 MiB tmpfs inside the host's own mount
    // namespace. In the sh -c script the inbox is $0, the binary $1 and the server URL $2. exec
    // replaces the shell, so host.pid() is the program itself, which the /proc/<pid>/root path
    // below relies on.
    Process host({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                  "mount -t tmpfs -o size=2m tmpfs \"$0\" && exec \"$1\" --headless --test-source --server \"$2\"",
                  inbox, nelvora_bin(), ws_url(server.port)},
                 env);
    auto ready = host.wait_line(R"(^ready: id=(\d+) password=(\S+)$)", 20s);
    ASSERT_TRUE(ready) << host.err();

    const fs::path file = dir.path() + "/send/big.bin";
    // 8 MiB against a 2 MiB file system, so the write must run out of space.
    write_file(file, random_bytes(8 << 20));
    auto run = run_client(dir.path() + "/client", {"--test-connect", (*ready)[1], "--password", (*ready)[2],
                                                   "--server", ws_url(server.port), "--timeout",
                                                   std::to_string(30 * test_slowdown()), "--no-input",
                                                   "--send", file.string()});
    EXPECT_EQ(run.code, 4) << joined(run.lines) << run.err;
    ASSERT_EQ(run.lines.size(), 2u) << joined(run.lines);
    EXPECT_TRUE(std::regex_match(run.lines[1], std::regex(R"(^TEST transfer done=true failed=true bytes=\d+ )"
                                                          R"(note=The remote device could not save the files: )"
                                                          R"(No space left on device \(os error 28\)$)")))
        << run.lines[1];
    // The host's own view of its inbox, inside its mount namespace.
    const fs::path seen = "/proc/" + std::to_string(host.pid()) + "/root" + inbox;
    // Through /proc/<pid>/root the path resolves inside the host's namespace, where the tmpfs is
    // mounted.
    ASSERT_TRUE(fs::exists(seen));
    EXPECT_TRUE(fs::is_empty(seen)) << "neither the file nor its temporary is left";
}

TEST(TestClientAlone, UnknownIdIsClosedWithTheEnginesReason) {
    TempDir dir;
    auto server = start_server(dir);
    ASSERT_GT(server.port, 0);
    // No password is passed; the client prints the close reason after "closed:" and exits with
    // code 3.
    auto run = run_client(dir.path(), {"--test-connect", "123 456 789", "--server", ws_url(server.port)});
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_EQ(run.lines, std::vector<std::string>{"TEST FAIL closed: That ID is not online."});
}

TEST(TestClientAlone, NoServerTimesOutWithCodeOne) {
    TempDir dir;
    const auto started = std::chrono::steady_clock::now();
    // Nothing is expected to listen on port 1 of the loopback address, so the client can only time
    // out.
    auto run = run_client(dir.path(), {"--test-connect", "123456789", "--server", "ws://127.0.0.1:1", "--timeout", "+2"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.lines, std::vector<std::string>{"TEST FAIL timeout authed=false frames=0"});
    // At least 2 s shows that the client waited out its timeout rather than failing at once on the
    // refused connection.
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 15s * test_slowdown());  // generous: start-up on a loaded machine
}

}  // namespace

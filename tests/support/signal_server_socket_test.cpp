// The server executable over real sockets, driven by a Beast client.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "protocol/json.h"
#include "support/temp_dir.h"

// The process's environment, handed to posix_spawn so the server child starts with the same
// variables as the test.
extern char** environ;

namespace nelvora::testsupport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The server as a child process on a free port, stopped with SIGTERM.
class ServerProcess {
public:
    // Starts the server with "--port 0" so it picks a free port, and "--port-file" so it writes
    // that port where the test can read it. On return, port() is 0 if the child could not be
    // spawned or wrote no port within 5 s, and tests check for that before connecting.
    ServerProcess(const fs::path& dir, std::vector<std::string> extra) : dir_(dir) {
        // The restart test starts a second server in the same folder, so the first server's port
        // file is removed; otherwise the wait loop could read the old port at once.
        fs::remove(dir_ / "port");
        // posix_spawn (not posix_spawnp) does not search PATH, so this macro must expand to a path
        // to the executable.
        std::vector<std::string> args = {NELVORA_SIGNAL_SERVER_EXE, "--port", "0", "--port-file",
                                         (dir_ / "port").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // The argv pointers point into the strings in `args`, which outlives the spawn call; the
        // list ends with a null pointer, as exec-style calls require.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output (descriptor 1) goes to "stdout" in the folder, truncated on
        // each start, so output() sees only this run's lines.
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawn returns an error number rather than -1, so any non-zero result means no
        // child; pid_ -1 then skips the wait loop and stop().
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);

        // Polls every 10 ms for up to 5 s. A file that is missing, or present but still empty,
        // makes `in >> p` fail, so the loop keeps waiting.
        for (auto until = std::chrono::steady_clock::now() + 5s; pid_ > 0 && std::chrono::steady_clock::now() < until;) {
            std::ifstream in(dir_ / "port");
            unsigned p = 0;
            if (in >> p) {
                port_ = static_cast<unsigned short>(p);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    // Stops the child even when a failed ASSERT leaves the test early, so no server outlives its
    // test.
    ~ServerProcess() { stop(); }

    unsigned short port() const { return port_; }

    std::string output() const { return nelvora::testing::read_text(dir_ / "stdout"); }

    // The wait status after SIGTERM.
    int stop() {
        // Called again, or after a failed spawn, it returns the stored status without signalling;
        // status_ stays -1 if no child was ever waited for.
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, &status_, 0);
        // Clearing the pid keeps the destructor from signalling a process that has already been
        // reaped.
        pid_ = -1;
        return status_;
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    int status_ = -1;
};

// A WebSocket client whose reads give up after a while instead of hanging the test.
class Client {
public:
    explicit Client(unsigned short port) : ws_(io_) {
        beast::error_code ec;
        ws_.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
        if (!ec) ws_.handshake("127.0.0.1:" + std::to_string(port), "/", ec);
        connected_ = !ec;
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping) ++pings_;
        });
    }

    bool connected() const { return connected_; }
    int pings() const { return pings_; }

    // Write errors are ignored: a dropped connection shows up in the next read(). The binary flag
    // is set on every call, so a text send after a binary one goes out as text again.
    void send(const std::string& text, bool binary = false) {
        beast::error_code ec;
        ws_.binary(binary);
        ws_.write(net::buffer(text), ec);
    }

    // The next text, or nothing when the connection ended or `limit` passed (then `ended` tells).
    std::optional<std::string> read(std::chrono::milliseconds limit = 2000ms) {
        // `done` and `result` live on this stack frame, so the handler must have run before the
        // function returns; the timeout path below makes sure of that.
        bool done = false;
        beast::error_code result;
        // Cleared first so that the returned string holds only this message.
        buffer_.clear();
        ws_.async_read(buffer_, [&](beast::error_code ec, std::size_t) {
            done = true;
            result = ec;
        });
        // An io_context that has run out of work stays stopped until restarted; each read() needs
        // this.
        io_.restart();
        // Returns as soon as the handler has run, since nothing else is queued, or after `limit`.
        io_.run_for(limit);
        if (!done) {
            // The stream is unusable after a cancelled read; close it and let the handler run.
            beast::error_code ignored;
            // Closing the socket makes the pending read finish with an error, so run() returns
            // once the handler has run and nothing refers to the locals any more.
            ws_.next_layer().close(ignored);
            io_.restart();
            io_.run();
            return std::nullopt;
        }
        // Any error counts as an ended connection, whether a close frame from the server or the
        // socket dropping. ended_ is set only when a read completed, not on a timeout.
        ended_ = static_cast<bool>(result);
        if (result) return std::nullopt;
        return beast::buffers_to_string(buffer_.data());
    }

    bool ended() const { return ended_; }

private:
    net::io_context io_;
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    bool connected_ = false;
    bool ended_ = false;
    int pings_ = 0;
};

// Returns a marker instead of a value when there was no message, the text did not parse, or the
// key is missing, so a failed expectation shows which. Only top-level members are searched: for
// {"type":"registered","id":"123456789"} and key "id" the result is "123456789".
std::string field(const std::optional<std::string>& text, const std::string& key) {
    if (!text) return "<nothing>";
    auto v = json::parse(*text);
    if (!v) return "<unreadable>";
    for (const auto& m : v->members) {
        if (m.key == key) return m.value.text;
    }
    return "<absent>";
}

// Exactly nine decimal digits without a leading zero: "123456789" passes, while "012345678" and
// "12345678" fail.
bool is_device_id(const std::string& id) {
    return id.size() == 9 && id[0] != '0' && id.find_first_not_of("0123456789") == std::string::npos;
}

class ServerSocketTest : public ::testing::Test {
protected:
    nelvora::testing::TempDir temp;
    // Members are initialised in declaration order, so `temp` exists before `dir` binds to its
    // path.
    const fs::path& dir = temp.path();
};

// Replies are compared as whole strings, so any extra field or other field order fails the
// comparison.
const std::string bad_request = R"({"type":"error","code":"bad-request"})";

TEST_F(ServerSocketTest, RegistersRelaysAndShrugsOffBadFrames) {
    ServerProcess server(dir, {"--ice", R"([{"urls":"stun:127.0.0.1:3478"}])"});
    ASSERT_NE(server.port(), 0) << "no port file";
    // The whole of standard output is compared, so the server must have printed exactly this one
    // line by now.
    EXPECT_EQ(server.output(), "listening on 127.0.0.1:" + std::to_string(server.port()) + "\n");

    Client host(server.port());
    ASSERT_TRUE(host.connected());
    // Invalid JSON, an unknown type, a register without a key, and an empty text. Each gets
    // bad_request and the connection stays open, since the next pass reads again on it.
    for (const char* junk : {"{not json", R"({"type":"nope"})", R"({"type":"register"})", ""}) {
        host.send(junk);
        EXPECT_EQ(host.read(), bad_request) << junk;
    }
    // The wire is text only: even a well-formed message in a binary frame is refused.
    host.send(R"({"type":"register","key":"host-key"})", true);
    EXPECT_EQ(host.read(), bad_request);

    host.send(R"({"type":"register","key":"host-key"})");
    auto registered = host.read();
    ASSERT_TRUE(registered);
    EXPECT_EQ(field(registered, "type"), "registered");
    std::string host_id = field(registered, "id");
    EXPECT_TRUE(is_device_id(host_id)) << host_id;
    EXPECT_NE(registered->find(R"("iceServers":[{"urls":"stun:127.0.0.1:3478"}])"), std::string::npos);

    Client viewer(server.port());
    viewer.send(R"({"type":"register","key":"viewer-key"})");
    std::string viewer_id = field(viewer.read(), "id");
    // The viewer dials the host's ID; the server answers the viewer with a session and tells the
    // host, naming the same session and the viewer's ID.
    viewer.send(R"({"type":"connect","to":")" + host_id + R"("})");
    auto session = viewer.read();
    EXPECT_EQ(field(session, "type"), "session");
    std::string s = field(session, "session");
    EXPECT_EQ(host.read(), R"({"type":"incoming","session":")" + s + R"(","from":")" + viewer_id + R"("})");

    // The signal's data goes back to the viewer unchanged, wrapped with the session.
    host.send(R"({"type":"signal","session":")" + s + R"(","data":{"sdp":{"type":"offer","sdp":"v=0"}}})");
    EXPECT_EQ(viewer.read(), R"({"type":"signal","session":")" + s + R"(","data":{"sdp":{"type":"offer","sdp":"v=0"}}})");

    // An oversize frame costs the sender its connection, and its session ends for the other side.
    viewer.send(std::string(R"({"type":"signal","session":"x","data":{"pad":")") + std::string(70 * 1024, 'a') + "\"}}");
    // nullopt together with ended() means the server closed the connection; a timeout would leave
    // ended() false.
    EXPECT_EQ(viewer.read(), std::nullopt);
    EXPECT_TRUE(viewer.ended());
    EXPECT_EQ(host.read(), R"({"type":"bye","session":")" + s + R"("})");

    // The viewer's ID no longer connects: its registration went with its connection.
    host.send(R"({"type":"connect","to":")" + viewer_id + R"("})");
    EXPECT_EQ(host.read(), R"({"type":"error","code":"offline"})");

    // A text frame that is not UTF-8 breaks the WebSocket protocol: that connection ends, no other.
    Client broken(server.port());
    // The bytes 0xFF and 0xFE never occur in UTF-8.
    broken.send("\xff\xfe");
    EXPECT_EQ(broken.read(), std::nullopt);
    EXPECT_TRUE(broken.ended());
    // Registering again with the same key gives the same ID, and the reply shows the host's
    // connection outlived the broken client.
    host.send(R"({"type":"register","key":"host-key"})");
    EXPECT_EQ(field(host.read(), "id"), host_id);

    int status = server.stop();
    // WIFEXITED is false if SIGTERM killed the process, so this requires the server to catch
    // SIGTERM and exit with code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ServerSocketTest, RestartedServerGivesTheSameIdWithIdsFile) {
    std::string first;
    {
        ServerProcess server(dir, {"--ids-file", (dir / "ids.json").string()});
        Client c(server.port());
        c.send(R"({"type":"register","key":"k"})");
        first = field(c.read(), "id");
        ASSERT_TRUE(is_device_id(first)) << first;
    }
    ServerProcess server(dir, {"--ids-file", (dir / "ids.json").string()});
    Client c(server.port());
    c.send(R"({"type":"register","key":"k"})");
    EXPECT_EQ(field(c.read(), "id"), first);
}

TEST_F(ServerSocketTest, PingsEveryClient) {
    // With pings every second, a 1.6 s read leaves room for at least one, and pings are counted
    // only during that read.
    ServerProcess server(dir, {"--ping-secs", "1"});
    Client c(server.port());
    ASSERT_TRUE(c.connected());
    // Pings are not messages: the read sees none and runs out, having counted them.
    EXPECT_EQ(c.read(1600ms), std::nullopt);
    EXPECT_GE(c.pings(), 1);
}

TEST_F(ServerSocketTest, StallModeNeverAnswersTheUpgrade) {
    ServerProcess server(dir, {"--stall"});
    ASSERT_NE(server.port(), 0);
    net::io_context io;
    tcp::socket socket(io);
    // A raw TCP socket with a hand-written upgrade request, so no client library waits on the
    // server's answer.
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port()));
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    net::write(socket, net::buffer(request));
    char byte = 0;
    bool answered = false;
    // Any completion counts as an answer: a byte, end of file, or an error. It means the server
    // neither replied nor closed within 400 ms.
    socket.async_read_some(net::buffer(&byte, 1), [&](beast::error_code, std::size_t) { answered = true; });
    io.run_for(400ms);
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace nelvora::testsupport

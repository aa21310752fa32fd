#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

namespace nelvora::testing {

namespace {

constexpr int SLOTS = 4;     // numbers a process has for its servers
constexpr int BLOCKS = 10000;
constexpr int ATTEMPTS = 3;

// The display number for a server's attempt. What an X server keeps under its number in the file
// system (its lock, its compiled keymap) is shared by every network namespace, while each
// namespace finds :0 free: servers of tests side by side would all take :0, and one would read
// another's keymap half written. So each process has numbers of its own; a number in use anyway
// (a lock left behind, a process whose block is ours) ends the server at once, and the next
// attempt takes a block far off.
int display_number(int slot, int attempt) {
    const int block = static_cast<int>((::getpid() + attempt * 2503) % BLOCKS);
    return 1000 + block * SLOTS + slot;
}

}  // namespace

XvfbServer::XvfbServer() {
    static std::atomic<int> started{0};
    const int slot = started++ % SLOTS;
    for (int attempt = 0; attempt < ATTEMPTS && display_.empty(); ++attempt) start(display_number(slot, attempt));
}

void XvfbServer::start(int number) {
    kill();
    int fds[2];
    if (::pipe(fds) != 0) {
        error_ = "pipe failed";
        return;
    }
    const std::string fd = std::to_string(fds[1]);  // before the fork: the child only execs
    const std::string display = ":" + std::to_string(number);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a crashed test must not leave its X server behind
        ::close(fds[0]);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // -displayfd: Xvfb writes the number here once it accepts clients.
        ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        error_ = "fork failed";
        return;
    }
    std::string written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (written.empty() || written.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        written.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (written.empty() || written.back() != '\n') {
        error_ = "Xvfb did not start on " + display + " (is it installed?)";
        kill();
        return;
    }
    written.pop_back();
    display_ = ":" + written;
    error_.clear();
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

void XvfbServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace nelvora::testing

#pragma once
// A child process for end-to-end tests: started with its own environment, its standard output
// read line by line on a thread of its own, stopped with SIGTERM (then SIGKILL) at the end.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace nelvora::e2e {

// A line of standard output and when this process read it.
struct TimedLine {
    std::string text;
    std::chrono::steady_clock::time_point read_at;
};

class Process {
public:
    Process(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits for the next not yet taken stdout line that matches; nullopt on time-out or exit.
    std::optional<std::smatch> wait_line(const std::string& pattern, std::chrono::milliseconds timeout);
    // Every stdout line so far.
    std::vector<std::string> lines() const;
    // The same, each with when it was read: lines of two processes compare by these.
    std::vector<TimedLine> timed_lines() const;
    // Every stdout line so far that starts with `prefix`, once there are at least `count` of them
    // or on time-out or exit; taken or not. For lines printed by another thread than the ones
    // around them, whose place among those is not fixed.
    std::vector<std::string> lines_starting(const std::string& prefix, std::size_t count,
                                            std::chrono::milliseconds timeout) const;
    // Standard error so far.
    std::string err() const;

    // Sends a signal; wait_exit reaps the process and gives its exit code (-signal if killed).
    void signal(int sig);
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

private:
    void read_loop(int fd, bool is_stdout);

    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::chrono::steady_clock::time_point> line_times_;  // one per line
    std::size_t taken_ = 0;
    std::string err_;
    bool out_closed_ = false;
    std::thread out_reader_, err_reader_;
};

// A fresh, empty temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// How many times slower the programs run in this tree: NELVORA_TEST_SLOWDOWN, which only the
// sanitizer runs set (1 otherwise). wait_line and wait_exit wait that much longer; a test that
// needs a rate over a span of time makes the span that much longer.
int test_slowdown();

// Paths of the built programs, from the build.
std::string nelvora_bin();
std::string signal_server_bin();
std::string stream_probe_bin();
std::string dtls_relay_bin();
std::string hostile_controller_bin();

}  // namespace nelvora::e2e

/*
 * Starts a child program with the parent's environment plus overrides and collects its output
 * through two pipes, each drained by its own thread. The stdout reader splits the text into lines,
 * stamps each with its read time under `mutex_` and wakes waiters on `changed_`; the stderr reader
 * only appends raw text. `wait_line` advances a shared cursor, so successive calls never see the
 * same line twice, while `lines`, `timed_lines` and `lines_starting` read everything regardless of
 * it. The destructor stops a child that is still running before joining the readers.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "e2e/output_lines.h"

// The parent's environment, copied into each child's before the overrides are applied.
extern char** environ;

namespace nelvora::e2e {

Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env) {
    int out[2], err[2];
    // With O_CLOEXEC only the dup'd fds 1 and 2 survive exec, so once the parent closes its copies
    // the child holds the only write ends and its exit brings end-of-file to the readers.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) std::abort();

    // Entries without '=' are dropped, and an override replaces an inherited value of the same
    // name.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> env_strings;
    for (auto& [k, v] : merged) env_strings.push_back(k + "=" + v);

    pid_ = fork();
    if (pid_ == 0) {
        // A test binary that crashes must not leave its servers and hosts running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        // execve does not search PATH, so argv[0] must be a path to the program.
        execve(args[0], args.data(), envp.data());
        std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
        // A failed exec shows up in wait_exit as exit code 127, with the reason on stderr.
        _exit(127);
    }
    // Without closing the parent's write ends the readers would never see end-of-file.
    close(out[1]);
    close(err[1]);
    // The threads use `this`, so the destructor joins them before the object goes.
    out_reader_ = std::thread([this, fd = out[0]] { read_loop(fd, true); });
    err_reader_ = std::thread([this, fd = err[0]] { read_loop(fd, false); });
}

Process::~Process() {
    // SIGTERM first, then SIGKILL; each wait is 5 s times test_slowdown.
    if (!exit_code_) {
        signal(SIGTERM);
        if (!wait_exit(std::chrono::seconds(5))) {
            signal(SIGKILL);
            wait_exit(std::chrono::seconds(5));
        }
    }
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
}

void Process::read_loop(int fd, bool is_stdout) {
    std::string partial;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        // Stderr is kept as one string and does not notify, since nothing waits on it.
        if (!is_stdout) {
            err_.append(buffer, std::size_t(n));
            continue;
        }
        // `partial` carries text past the last newline into the next read: reads "ab\ncd" then
        // "e\n" give the lines "ab" and "cde".
        partial.append(buffer, std::size_t(n));
        std::size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
            lines_.push_back(partial.substr(0, nl));
            line_times_.push_back(std::chrono::steady_clock::now());
            partial.erase(0, nl + 1);
        }
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    if (is_stdout) {
        // An unterminated last line still counts once the pipe closes.
        if (!partial.empty()) {
            lines_.push_back(partial);
            line_times_.push_back(std::chrono::steady_clock::now());
        }
        out_closed_ = true;
    }
    changed_.notify_all();
}

// regex_search matches anywhere in a line, and lines that do not match are taken too, so a later
// call cannot find them.
std::optional<std::smatch> Process::wait_line(const std::string& pattern, std::chrono::milliseconds timeout) {
    std::regex re(pattern);
    auto deadline = std::chrono::steady_clock::now() + timeout * test_slowdown();
    std::unique_lock lock(mutex_);
    for (;;) {
        while (taken_ < lines_.size()) {
            const std::string& line = lines_[taken_++];
            std::smatch match;
            if (std::regex_search(line, match, re)) return match;
        }
        if (out_closed_) return std::nullopt;
        // A time-out still rescans if lines arrived meanwhile; a spurious wake just loops.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && taken_ >= lines_.size()) {
            return std::nullopt;
        }
    }
}

std::vector<std::string> Process::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<TimedLine> Process::timed_lines() const {
    std::lock_guard lock(mutex_);
    std::vector<TimedLine> out;
    out.reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) out.push_back(TimedLine{lines_[i], line_times_[i]});
    return out;
}

std::vector<std::string> Process::lines_starting(const std::string& prefix, std::size_t count,
                                                 std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout * test_slowdown();
    std::unique_lock lock(mutex_);
    // Leaves `taken_` alone, and returns the matching lines whether the count was reached or not;
    // callers compare the size.
    changed_.wait_until(lock, deadline,
                        [&] { return out_closed_ || starting_with(lines_, prefix).size() >= count; });
    return starting_with(lines_, prefix);
}

std::string Process::err() const {
    std::lock_guard lock(mutex_);
    return err_;
}

void Process::signal(int sig) {
    // Once reaped, the pid may name another process, so nothing is sent.
    if (pid_ > 0 && !exit_code_) kill(pid_, sig);
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
    if (exit_code_) return exit_code_;
    auto deadline = std::chrono::steady_clock::now() + timeout * test_slowdown();
    for (;;) {
        int status = 0;
        // Polls every 20 ms; the first reaped status is cached, so later calls return it at once.
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A death by signal gives its negative number, e.g. -9 for SIGKILL.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return exit_code_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path() / "nelvora-e2e-XXXXXX";
    // mkdtemp fills in the XXXXXX in place.
    if (!mkdtemp(base.data())) std::abort();
    path_ = base;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored so the destructor cannot throw.
    std::filesystem::remove_all(path_, ignored);
}

int test_slowdown() {
    // Read once; unparsable text (atoi gives 0) or values outside 1..20 fall back to 1, e.g. "3"
    // gives 3 and "50" gives 1.
    static const int factor = [] {
        const char* text = std::getenv("NELVORA_TEST_SLOWDOWN");
        int value = text != nullptr ? std::atoi(text) : 1;
        return value >= 1 && value <= 20 ? value : 1;
    }();
    return factor;
}

// The macros come from the build.
std::string nelvora_bin() { return NELVORA_BIN; }
std::string signal_server_bin() { return NELVORA_SIGNAL_SERVER_BIN; }
std::string stream_probe_bin() { return NELVORA_STREAM_PROBE_BIN; }
std::string dtls_relay_bin() { return NELVORA_DTLS_RELAY_BIN; }
std::string hostile_controller_bin() { return NELVORA_HOSTILE_CONTROLLER_BIN; }

}  // namespace nelvora::e2e

/*
 * Starts a program with posix_spawn and never waits for the child. The argument vector and a copy
 * of the environment are built from strings that stay owned for the whole call. Two small holders
 * own the spawn file actions and attributes, and destroy each one only if it was initialised. The
 * attributes clear the child's signal mask and reset SIGPIPE to its default. All texts are checked
 * for NULs first, because as C strings they would be cut short without notice.
 */
#include "os/start_program.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace nelvora::os {

namespace {

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

class FileActions {
public:
    FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// The child starts with no blocked signals and SIGPIPE at its default, whatever this process
// set for its own threads.
class CleanSignals {
public:
    CleanSignals() {
        if (::posix_spawnattr_init(&attr_) != 0) return;
        sigset_t none;
        sigset_t pipe;
        sigemptyset(&none);
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // ok_ stays false if any step fails, while initialised_ is still set so that destroy runs.
        ok_ = ::posix_spawnattr_setsigmask(&attr_, &none) == 0 && ::posix_spawnattr_setsigdefault(&attr_, &pipe) == 0 &&
              ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
        initialised_ = true;
    }
    ~CleanSignals() {
        if (initialised_) ::posix_spawnattr_destroy(&attr_);
    }
    CleanSignals(const CleanSignals&) = delete;
    CleanSignals& operator=(const CleanSignals&) = delete;
    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool initialised_ = false;
    bool ok_ = false;
};

}  // namespace

Status start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::string& name, const std::string& value) {
    // An '=' in the name would move the split: name "A=B" with value "c" becomes "A=B=c", which
    // defines A.
    if (has_nul(program.string()) || has_nul(name) || has_nul(value) || name.find('=') != std::string::npos) {
        return Error("a text for the program holds a character the system cannot pass");
    }
    for (const auto& arg : args) {
        if (has_nul(arg)) return Error("a text for the program holds a character the system cannot pass");
    }

    std::vector<std::string> owned;
    owned.reserve(args.size() + 1);
    // argv[0] is the program path itself.
    owned.push_back(program.string());
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These point into owned; owned is not changed afterwards, so the pointers stay valid through
    // posix_spawn.
    for (auto& text : owned) argv.push_back(text.data());
    argv.push_back(nullptr);

    const std::string prefix = name + "=";
    std::string entry = prefix + value;
    std::vector<char*> envp;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // Drops every entry that starts with "name=": for name X, "X=1" is dropped but "XY=1" is
        // kept. The new entry then goes last.
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envp.push_back(*e);
    }
    envp.push_back(entry.data());
    envp.push_back(nullptr);

    FileActions actions;
    CleanSignals signals;
    // addclosefrom_np(3) closes every descriptor from 3 upward in the child, keeping standard
    // input, output and error.
    if (!actions.ok() || !signals.ok() || ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) {
        return Error("cannot prepare the program start");
    }
    pid_t pid = 0;
    // glibc reports a failed exec (missing file, no permission) as the result of posix_spawn.
    int result = ::posix_spawn(&pid, owned.front().c_str(), actions.get(), signals.get(), argv.data(), envp.data());
    // posix_spawn returns the error number itself instead of setting errno.
    if (result != 0) return Error(std::strerror(result)).context("cannot start " + program.string());
    return ok_status();
}

}  // namespace nelvora::os

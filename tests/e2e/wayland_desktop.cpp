/*
 * Starts the desktop session script and reads its environment from it, one NAME=value line per
 * variable, until it prints "ready"; on failure it keeps the session's error text instead and an
 * empty environment. The other methods run the wayland-desktop and wayland-client helper tools
 * under that environment, and the destructor sends the session SIGTERM and waits up to 10 s.
 */
#include "e2e/wayland_desktop.h"

#include <csignal>
#include <regex>

namespace nelvora::e2e {

namespace {

// Helper tools are found by name under NELVORA_E2E_DIR.
std::string tool(const char* name) { return std::string(NELVORA_E2E_DIR) + "/" + name; }

}  // namespace

WaylandDesktop::WaylandDesktop() {
    session_ = std::make_unique<Process>(std::vector<std::string>{tool("wayland-session")});
    // A NAME=value line each, then "ready"; mutter, the portal and the rest take a few seconds.
    while (auto line = session_->wait_line(R"(^([A-Z_0-9]+)=(.*)$|^ready$)",
                                           std::chrono::seconds(30 * test_slowdown()))) {
        // Group 0 is the whole line, so only a bare "ready" ends construction, leaving error_
        // empty.
        if ((*line)[0] == "ready") return;
        env_[(*line)[1]] = (*line)[2];
    }
    // Reached when no matching line arrives within the timeout.
    error_ = session_->err();
    if (error_.empty()) error_ = "the desktop did not come up";
    // A missing tool is told apart from a failed start only by this phrase in the session's error
    // text.
    missing_ = error_.find("is not installed") != std::string::npos;
    env_.clear();
}

WaylandDesktop::~WaylandDesktop() {
    session_->signal(SIGTERM);
    session_->wait_exit(std::chrono::seconds(10));
}

std::map<std::string, std::string> WaylandDesktop::with_env(std::map<std::string, std::string> base) const {
    // The desktop's values replace any same-named keys in `base`.
    for (auto& [key, value] : env_) base[key] = value;
    return base;
}

std::unique_ptr<Process> WaylandDesktop::answer_consent(bool accept) const {
    auto answer = std::make_unique<Process>(
        std::vector<std::string>{tool("wayland-desktop"), "consent", accept ? "accept" : "refuse"}, env_);
    answer->wait_line("^watching$|^error", std::chrono::seconds(10 * test_slowdown()));
    return answer;
}

bool WaylandDesktop::stop_share() const {
    Process stop({tool("wayland-desktop"), "stop-share"}, env_);
    // The pattern only accepts a count starting 1-9, so a "closed 0" report gives false.
    return stop.wait_line(R"(^closed [1-9])", std::chrono::seconds(10 * test_slowdown())).has_value();
}

std::unique_ptr<Process> WaylandDesktop::start_client(std::vector<std::string> colours) const {
    std::vector<std::string> argv = {tool("wayland-client")};
    argv.insert(argv.end(), colours.begin(), colours.end());
    auto client = std::make_unique<Process>(argv, env_);
    if (!client->wait_line("^shown ", std::chrono::seconds(10 * test_slowdown()))) return nullptr;
    return client;
}

}  // namespace nelvora::e2e

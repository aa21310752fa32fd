#pragma once
// The GStreamer objects alive in another process, listed by GStreamer's leaks tracer: the process
// runs with the environment of leaks_tracer_env, and SIGUSR1 makes it write the list to its log.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace nelvora::e2e {

struct LiveObjects {
    std::map<std::string, int> by_type;
    int total = 0;
};

// Tracer on, signals on, and only the tracer's own lines in the debug log at `log_path`.
std::map<std::string, std::string> leaks_tracer_env(const std::string& log_path);

// Reads one listing out of the text of the debug log, starting at `from`; `end` is set after it.
// nullopt while the listing is incomplete, or when its count disagrees with its lines.
std::optional<LiveObjects> parse_live_objects(const std::string& log, std::size_t from, std::size_t& end);

class LiveObjectsLog {
public:
    explicit LiveObjectsLog(std::string path) : path_(std::move(path)) {}

    // Signals `pid` and waits for the listing that answers it; nullopt on time-out.
    std::optional<LiveObjects> snapshot(pid_t pid, std::chrono::milliseconds timeout);

private:
    std::string path_;
    std::size_t read_to_ = 0;  // listings before this offset have been answered already
};

}  // namespace nelvora::e2e

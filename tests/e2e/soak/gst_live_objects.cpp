/*
 * Has GStreamer's leaks tracer log to a file and reads its listings back. `snapshot` sends
 * SIGUSR1, then rereads the whole file until `parse_live_objects` finds a complete listing after
 * `read_to_`, and moves `read_to_` past it so the next snapshot skips it. A listing counts objects
 * by type name between the start marker and the end marker.
 */
#include "e2e/soak/gst_live_objects.h"

#include <signal.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace nelvora::e2e {

namespace {

// The tracer's own markers around a listing (category "leaks"), and one record per object.
const std::string LISTING_START = "start listing currently alive objects";
const std::regex LISTING_END(R"(listed (\d+) alive objects|No objects alive currently)");
const std::regex ALIVE(R"(object-alive, type-name=\(string\)([^,]+),)");

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// `snapshot` relies on this setting to make the tracer list live objects on SIGUSR1; level 7 logs
// the listings, and no colour keeps the markers matchable.
std::map<std::string, std::string> leaks_tracer_env(const std::string& log_path) {
    return {{"GST_TRACERS", "leaks"},
            {"GST_LEAKS_TRACER_SIG", "1"},
            {"GST_DEBUG", "GST_TRACER:7,leaks:7"},
            {"GST_DEBUG_NO_COLOR", "1"},
            {"GST_DEBUG_FILE", log_path}};
}

std::optional<LiveObjects> parse_live_objects(const std::string& log, std::size_t from, std::size_t& end) {
    const std::size_t start = log.find(LISTING_START, from);
    if (start == std::string::npos) return std::nullopt;
    LiveObjects objects;
    std::size_t pos = log.find('\n', start);
    while (pos != std::string::npos) {
        const std::size_t next = log.find('\n', pos + 1);
        // A partly written listing gives nullopt, and snapshot tries again.
        if (next == std::string::npos) return std::nullopt;  // the listing is still being written
        const std::string line = log.substr(pos + 1, next - pos - 1);
        pos = next;
        std::smatch match;
        if (std::regex_search(line, match, ALIVE)) {
            ++objects.by_type[match[1]];
            ++objects.total;
        } else if (std::regex_search(line, match, LISTING_END)) {
            // "No objects alive currently" has no count group, so it means 0.
            const int listed = match[1].matched ? std::stoi(match[1]) : 0;
            // A count that disagrees with the records read rejects the listing.
            if (listed != objects.total) return std::nullopt;
            // `end` points just past the end marker's line.
            end = next + 1;
            return objects;
        }
    }
    return std::nullopt;
}

std::optional<LiveObjects> LiveObjectsLog::snapshot(pid_t pid, std::chrono::milliseconds timeout) {
    // If the signal cannot be sent, it returns at once without waiting.
    if (kill(pid, SIGUSR1) != 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string log = read_all(path_);
        std::size_t end = 0;
        if (auto objects = parse_live_objects(log, read_to_, end)) {
            read_to_ = end;
            return objects;
        }
        // Rereads every 100 ms; unlike Process waits, this time-out is not scaled by
        // test_slowdown.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

}  // namespace nelvora::e2e

/*
 * Counts a process's open descriptors by listing /proc/<pid>/fd, and reads its thread count and
 * resident memory from /proc/<pid>/status. A failure to list the fd folder, or a missing field in
 * the status file, gives nullopt.
 */
#include "e2e/soak/host_figures.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace nelvora::e2e {

namespace {

// The number after "<key>:" in /proc/<pid>/status, or -1.
long status_field(const std::string& status_file, const std::string& key) {
    std::ifstream in(status_file);
    std::string line;
    while (std::getline(in, line)) {
        // rfind at 0 is a prefix test; stol skips the whitespace after the colon and stops at "
        // kB".
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

}  // namespace

std::optional<HostFigures> read_host_figures(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    HostFigures figures;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(proc + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
        ++figures.fds;
    }
    if (ec) return std::nullopt;
    const long threads = status_field(proc + "/status", "Threads");
    figures.rss_kib = status_field(proc + "/status", "VmRSS");
    if (threads < 0 || figures.rss_kib < 0) return std::nullopt;
    figures.threads = int(threads);
    return figures;
}

}  // namespace nelvora::e2e

#pragma once
// What a running process holds, as the kernel reports it: open descriptors, threads, memory.

#include <sys/types.h>

#include <optional>

namespace nelvora::e2e {

struct HostFigures {
    int fds = 0;
    int threads = 0;
    long rss_kib = 0;

    bool operator==(const HostFigures&) const = default;
};

// nullopt when the process is gone or /proc cannot be read.
std::optional<HostFigures> read_host_figures(pid_t pid);

}  // namespace nelvora::e2e

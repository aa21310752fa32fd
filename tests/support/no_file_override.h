#pragma once
// Test helper: while it lives, the calling thread obeys file permissions even as root, so CI
// (which runs as root) sees an unreadable file or folder as a user would. Elsewhere it changes
// nothing: a user without these capabilities obeys permissions anyway.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace nelvora::testing {

class NoFileOverride {
public:
    // Capabilities belong to a thread: only the calling thread loses the override.
    NoFileOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) std::abort();
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header_, lowered) != 0) std::abort();
    }
    ~NoFileOverride() { ::syscall(SYS_capset, &header_, saved_); }
    NoFileOverride(const NoFileOverride&) = delete;
    NoFileOverride& operator=(const NoFileOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

}  // namespace nelvora::testing

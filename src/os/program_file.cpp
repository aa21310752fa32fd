/*
 * Reads the /proc/self/exe link; an unreadable, empty or relative target gives nothing.
 */
#include "os/program_file.h"

#include <system_error>

namespace nelvora::os {

std::optional<std::filesystem::path> program_file() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty() || !path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace nelvora::os

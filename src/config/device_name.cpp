/*
 * Picks the device's display name from an environment value or a hostname file, falling back to
 * "desk".
 */
#include "config/device_name.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/text.h"
#include "os/read_file.h"

namespace nelvora {

std::string device_name_from(const char* computer_name, const std::filesystem::path& hostname_file) {
    std::optional<std::string> name;
    // A set but non-UTF-8 variable falls through to the file; an unreadable or non-UTF-8 file, or
    // an all-blank name, gives "desk".
    if (computer_name != nullptr && is_valid_utf8(computer_name)) {
        name = computer_name;
    } else if (auto content = os::read_file(hostname_file); content && is_valid_utf8(*content)) {
        name = std::move(content).value();
    }
    if (!name) return "desk";
    std::string_view trimmed = trim_unicode(*name);
    if (trimmed.empty()) return "desk";
    return std::string(trimmed);
}

std::string device_name() { return device_name_from(std::getenv("COMPUTERNAME"), "/etc/hostname"); }

}  // namespace nelvora

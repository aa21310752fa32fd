#pragma once
// The name this device gives controllers.

#include <filesystem>
#include <string>

namespace nelvora {

// $COMPUTERNAME when set and UTF-8, else the content of /etc/hostname, trimmed of white space;
// "desk" when that leaves nothing. Never empty; worked out again at each call.
std::string device_name();

// device_name with its two sources given: `computer_name` is the variable's value or null when
// it is not set.
std::string device_name_from(const char* computer_name, const std::filesystem::path& hostname_file);

}  // namespace nelvora

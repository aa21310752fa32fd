#pragma once
// The names a received file is written under until all of it has arrived.

#include <string>
#include <string_view>

namespace nelvora {

// ".nelvora-" with 16 random hexadecimal digits and ".partial": hidden, beside the file's real
// name, and never one the collision names produce.
std::string new_temporary_name();

// The name has the form new_temporary_name gives. A received file never keeps such a name.
bool is_temporary_name(std::string_view name);

}  // namespace nelvora

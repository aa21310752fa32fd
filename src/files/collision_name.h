#pragma once
// The name a received top-level item takes when its own name is already taken in the inbox.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nelvora {

// "{stem} ({n}){extension}", the extension starting at the last "." unless that is the first
// character: "a.txt" → "a (2).txt", ".env" → ".env (2)", "name." → "name (2).".
std::string collision_candidate(std::string_view name, std::uint64_t n);

// `name` when it is free, else the first free candidate for n = 2, 3, …
std::string choose_free_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace nelvora

/*
 * Bytes holds octets; as_text views them as characters without copying, and to_bytes copies text
 * into new Bytes.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace nelvora {

using Bytes = std::vector<std::uint8_t>;

inline std::string_view as_text(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace nelvora

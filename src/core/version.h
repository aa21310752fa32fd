#pragma once

namespace nelvora {

inline constexpr const char* VERSION = "0.1.2";

}  // namespace nelvora

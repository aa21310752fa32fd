#pragma once
// The settings file's text: the pretty JSON form, keys in field order.

#include <string>

#include "config/config.h"

namespace nelvora {

// One key per line indented by two blanks, `recent` one ID per line indented by four (or [] when
// empty), absent optionals as null, LF line breaks, no line break after the closing brace.
std::string render_config(const Config& config);

}  // namespace nelvora

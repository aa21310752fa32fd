#pragma once
// The X11 back end: the screen source and input sink over the X display DISPLAY names.

#include <memory>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "platform/input_sink.h"
#include "platform/screen_source.h"

namespace nelvora::platform {

// The X keycode of a key name under the evdev keymap (as Xorg and Xvfb use): key number + 8.
std::optional<unsigned> x_keycode_for(std::string_view name);

Result<std::unique_ptr<ScreenSource>> open_x_screen_source();
Result<std::unique_ptr<InputSink>> open_x_input_sink();

}  // namespace nelvora::platform

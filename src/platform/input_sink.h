#pragma once
// Where the controllers' pointer and keyboard input goes, whichever display server takes it.
// The injector keeps what is held and maps the messages; a sink only delivers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/wheel_clicks.h"

namespace nelvora::platform {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

class InputSink {
public:
    virtual ~InputSink() = default;

    // The pointer's space in pixels; none once the sink is lost.
    virtual std::optional<ScreenSize> screen_size() = 0;
    virtual void move_pointer(int x, int y) = 0;
    // 1 primary, 2 middle, 3 secondary (platform/pointer_mapping.h).
    virtual void button(unsigned button, bool down) = 0;
    virtual void wheel(const WheelClicks& clicks) = 0;
    // A key by its Linux input-event number (KEY_*).
    virtual void key(std::uint32_t key_number, bool down) = 0;
    // A press and release per keysym.
    virtual void type_keysyms(const std::vector<std::uint32_t>& keysyms) = 0;
    // Sends what is still buffered; once per batch.
    virtual void flush() = 0;
    // Input can no longer be delivered; why, as a line for standard error.
    virtual bool lost() const = 0;
    virtual std::string lost_reason() const = 0;
};

}  // namespace nelvora::platform

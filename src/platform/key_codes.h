#pragma once
// Key names as the controller sends them (W3C `KeyboardEvent.code` values) and the keys they stand for.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace nelvora::platform {

// A key name and its key number in the Linux input-event numbering (KEY_*).
struct KeyCode {
    std::string_view name;
    std::uint32_t number = 0;
};

// The 104 keys a controller can press, searched in this order.
extern const std::array<KeyCode, 104> KEY_CODES;

namespace scan_code {
// A PC/AT set-1 scan code sent as it is.
struct Plain {
    std::uint16_t code = 0;
    bool operator==(const Plain&) const = default;
};
// A set-1 scan code of a key that is sent with the E0 prefix.
struct Extended {
    std::uint16_t code = 0;
    bool operator==(const Extended&) const = default;
};
// A name outside the table.
struct Unknown {
    bool operator==(const Unknown&) const = default;
};
}  // namespace scan_code

struct ScanCode : std::variant<scan_code::Plain, scan_code::Extended, scan_code::Unknown> {
    using variant::variant;
    using Plain = scan_code::Plain;
    using Extended = scan_code::Extended;
    using Unknown = scan_code::Unknown;
};

// The key number of the first entry whose name equals `name` byte for byte.
std::optional<std::uint32_t> key_number_for(std::string_view name);

// The key's set-1 scan code, extended for the keys with the E0 prefix.
ScanCode scan_code_for(std::string_view name);

}  // namespace nelvora::platform

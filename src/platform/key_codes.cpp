/*
 * Maps the controller's key names to Linux input-event key numbers and to PC/AT set-1 scan codes.
 * key_number_for scans the name table in order, so a name's first entry wins. scan_code_for builds
 * on it and looks the number up in the E0 list; any number not on that list becomes a plain scan
 * code equal to the key number.
 */
#include "platform/key_codes.h"

#include <algorithm>

namespace nelvora::platform {

// Key numbers are not contiguous: 84, 85, 89 to 95, 101 and 112 to 124 have no entry. An entry's
// index is therefore not its key number, and lookups go by name.
const std::array<KeyCode, 104> KEY_CODES = {{
    {"Escape", 1},          {"Digit1", 2},         {"Digit2", 3},          {"Digit3", 4},
    {"Digit4", 5},          {"Digit5", 6},         {"Digit6", 7},          {"Digit7", 8},
    {"Digit8", 9},          {"Digit9", 10},        {"Digit0", 11},         {"Minus", 12},
    {"Equal", 13},          {"Backspace", 14},     {"Tab", 15},            {"KeyQ", 16},
    {"KeyW", 17},           {"KeyE", 18},          {"KeyR", 19},           {"KeyT", 20},
    {"KeyY", 21},           {"KeyU", 22},          {"KeyI", 23},           {"KeyO", 24},
    {"KeyP", 25},           {"BracketLeft", 26},   {"BracketRight", 27},   {"Enter", 28},
    {"ControlLeft", 29},    {"KeyA", 30},          {"KeyS", 31},           {"KeyD", 32},
    {"KeyF", 33},           {"KeyG", 34},          {"KeyH", 35},           {"KeyJ", 36},
    {"KeyK", 37},           {"KeyL", 38},          {"Semicolon", 39},      {"Quote", 40},
    {"Backquote", 41},      {"ShiftLeft", 42},     {"Backslash", 43},      {"KeyZ", 44},
    {"KeyX", 45},           {"KeyC", 46},          {"KeyV", 47},           {"KeyB", 48},
    {"KeyN", 49},           {"KeyM", 50},          {"Comma", 51},          {"Period", 52},
    {"Slash", 53},          {"ShiftRight", 54},    {"NumpadMultiply", 55}, {"AltLeft", 56},
    {"Space", 57},          {"CapsLock", 58},      {"F1", 59},             {"F2", 60},
    {"F3", 61},             {"F4", 62},            {"F5", 63},             {"F6", 64},
    {"F7", 65},             {"F8", 66},            {"F9", 67},             {"F10", 68},
    {"NumLock", 69},        {"ScrollLock", 70},    {"Numpad7", 71},        {"Numpad8", 72},
    {"Numpad9", 73},        {"NumpadSubtract", 74}, {"Numpad4", 75},       {"Numpad5", 76},
    {"Numpad6", 77},        {"NumpadAdd", 78},     {"Numpad1", 79},        {"Numpad2", 80},
    {"Numpad3", 81},        {"Numpad0", 82},       {"NumpadDecimal", 83},  {"IntlBackslash", 86},
    {"F11", 87},            {"F12", 88},           {"NumpadEnter", 96},    {"ControlRight", 97},
    {"NumpadDivide", 98},   {"PrintScreen", 99},   {"AltRight", 100},      {"Home", 102},
    {"ArrowUp", 103},       {"PageUp", 104},       {"ArrowLeft", 105},     {"ArrowRight", 106},
    {"End", 107},           {"ArrowDown", 108},    {"PageDown", 109},      {"Insert", 110},
    {"Delete", 111},        {"MetaLeft", 125},     {"MetaRight", 126},     {"ContextMenu", 127},
}};

namespace {

// The E0-prefixed keys: key number and the set-1 code sent after the prefix.
struct ExtendedKey {
    std::uint32_t number;
    // Only the code after the prefix is stored; the prefix is implied by returning the Extended
    // alternative.
    std::uint16_t scan;
};

// Every number here also appears in KEY_CODES. A key number missing from this list falls through
// to a plain code.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47},
    {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50},
    {109, 0x51}, {110, 0x52}, {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
};

}  // namespace

std::optional<std::uint32_t> key_number_for(std::string_view name) {
    // Linear scan over the 104 entries, for example "Enter" stops at the 28th entry and yields 28.
    auto it = std::find_if(KEY_CODES.begin(), KEY_CODES.end(), [&](const KeyCode& k) { return k.name == name; });
    if (it == KEY_CODES.end()) return std::nullopt;
    return it->number;
}

ScanCode scan_code_for(std::string_view name) {
    auto number = key_number_for(name);
    // A name outside the table yields the Unknown alternative rather than an empty optional, so
    // callers tell all three outcomes apart by the variant alone.
    if (!number) return ScanCode::Unknown{};
    // Example: "ArrowUp" gives 103, which is listed here, so the result is Extended{0x48}. "KeyA"
    // gives 30, which is not listed, so the result is Plain{30}.
    for (const auto& key : EXTENDED_KEYS) {
        if (key.number == *number) return ScanCode::Extended{key.scan};
    }
    // The cast loses no bits: the largest number in KEY_CODES is 127.
    return ScanCode::Plain{static_cast<std::uint16_t>(*number)};
}

}  // namespace nelvora::platform

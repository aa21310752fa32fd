#pragma once
// The desktop portal's messages, built and read without a bus: the options of each step of a
// remote-desktop session with a screen-cast source, and what its answers carry.

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/linux/portal/gvariant_ptr.h"

namespace nelvora::portal {

inline constexpr const char* PORTAL_BUS_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_OBJECT = "/org/freedesktop/portal/desktop";
inline constexpr const char* REMOTE_DESKTOP = "org.freedesktop.portal.RemoteDesktop";
inline constexpr const char* SCREEN_CAST = "org.freedesktop.portal.ScreenCast";
inline constexpr const char* REQUEST = "org.freedesktop.portal.Request";
inline constexpr const char* SESSION = "org.freedesktop.portal.Session";

// Device types and source types, as the portal numbers them.
inline constexpr std::uint32_t DEVICE_KEYBOARD = 1;
inline constexpr std::uint32_t DEVICE_POINTER = 2;
inline constexpr std::uint32_t SOURCE_MONITOR = 1;
inline constexpr std::uint32_t CURSOR_EMBEDDED = 2;
// Kept until the user takes it back, not only while the program runs.
inline constexpr std::uint32_t PERSIST_UNTIL_REVOKED = 2;
// The first RemoteDesktop version that keeps a consent.
inline constexpr std::uint32_t REMOTE_DESKTOP_PERSISTS = 2;

// The object path of the request the portal makes for a call with `token`, for the connection
// named `unique_name` (":1.42" → "1_42").
std::string request_path(std::string_view unique_name, std::string_view token);

GVariantPtr create_session_options(const std::string& handle_token, const std::string& session_token);
// Keyboard and pointer. Where the portal can keep consent, asks it kept and hands back the kept one.
GVariantPtr select_devices_options(const std::string& handle_token, std::uint32_t remote_desktop_version,
                                   const std::optional<std::string>& restore_token);
// One monitor, the pointer drawn into the picture when the portal offers that.
GVariantPtr select_sources_options(const std::string& handle_token, std::uint32_t screen_cast_version,
                                   std::uint32_t cursor_modes);
GVariantPtr start_options(const std::string& handle_token);

// A request's answer code as the reason a start failed; none for success (0).
std::optional<std::string> response_failure(std::uint32_t code);

struct StartedStream {
    std::uint32_t node = 0;
    int width = 0;
    int height = 0;
};
struct StartResults {
    std::vector<StartedStream> streams;
    std::uint32_t devices = 0;
    std::optional<std::string> restore_token;
};
// The results of Start (an a{sv}); an error when it names no stream. The devices may be fewer than
// asked for: the desktop's user can share the screen without input.
Result<StartResults> read_start_results(GVariant* results);

}  // namespace nelvora::portal

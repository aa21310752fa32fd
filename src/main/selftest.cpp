#include "main/selftest.h"

#include <gst/gst.h>

#include <array>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "core/gst_ptr.h"
#include "platform/desktop.h"

namespace nelvora {

namespace {

// Elements the peer, capture and decode pipelines cannot run without.
constexpr std::array<std::string_view, 14> REQUIRED = {
    "webrtcbin", "nicesrc",   "dtlssrtpenc",  "srtpenc",   "sctpenc",      "rtph264pay", "rtph264depay",
    "h264parse", "decodebin", "videoconvert", "videorate", "videotestsrc", "appsrc",     "appsink",
};

struct FactoryGroup {
    std::string_view label;
    std::span<const std::string_view> candidates;
};

constexpr std::array<std::string_view, 3> ENCODERS = {"mfh264enc", "x264enc", "openh264enc"};
constexpr std::array<std::string_view, 3> DECODERS = {"d3d11h264dec", "avdec_h264", "openh264dec"};
// The screen feed reads the X screen itself and pushes its pictures through an appsrc; the X
// server's extensions (Damage, XFixes, XInput 2, MIT-SHM) are a matter of the display, checked
// when a capture starts, which names the one that is missing.
constexpr std::array<std::string_view, 1> SCREEN_SOURCES = {"appsrc"};
// On Wayland the screen is the desktop portal's PipeWire stream, read through GStreamer's source.
constexpr std::array<std::string_view, 1> WAYLAND_SCREEN_SOURCES = {"pipewiresrc"};

// Windows-only candidates stay listed: the lookup skips them where they do not exist. Screen
// capture has no such entry because our capture pipeline only ever builds its own source.
constexpr std::array<FactoryGroup, 3> GROUPS = {{
    {"an H.264 encoder", ENCODERS},
    {"an H.264 decoder", DECODERS},
    {"screen capture", SCREEN_SOURCES},
}};
constexpr FactoryGroup WAYLAND_SCREEN = {"screen capture", WAYLAND_SCREEN_SOURCES};

template <class Range>
std::string joined(const Range& items, std::string_view separator) {
    std::string text;
    for (std::string_view item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

std::string quoted_list(const std::vector<std::string_view>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) text += ", ";
        text += '"';
        text += names[i];
        text += '"';
    }
    return text + "]";
}

}  // namespace

bool gst_factory_exists(std::string_view name) {
    const std::string owned(name);
    GstPtr<GstElementFactory> factory(gst_element_factory_find(owned.c_str()));
    return factory != nullptr;
}

// Without a session bus nothing can be said about the portal; the host says what is missing when
// a capture starts.
void check_desktop_portal(const portal::PortalCheck& check, std::ostream& out, std::vector<std::string>& missing) {
    using Found = portal::PortalCheck::Found;
    switch (check.found) {
    case Found::no_bus: out << "desktop portal: not checked, no session bus\n"; return;
    case Found::missing:
        out << "desktop portal: [] (" << check.problem << ")\n";
        missing.emplace_back("the desktop portal (org.freedesktop.portal.RemoteDesktop / ScreenCast)");
        return;
    case Found::present:
        out << "desktop portal: [\"RemoteDesktop " << check.remote_desktop << "\", \"ScreenCast " << check.screen_cast
            << "\"]\n";
        return;
    }
}

int selftest(const FactoryLookup& exists, std::string_view gst_version, std::ostream& out,
             const DesktopFacts& desktop) {
    std::vector<std::string> missing;
    for (std::string_view name : REQUIRED) {
        if (!exists(name)) missing.emplace_back(name);
    }
    std::array<FactoryGroup, 3> groups = GROUPS;
    if (desktop.wayland) groups.back() = WAYLAND_SCREEN;
    for (const FactoryGroup& group : groups) {
        std::vector<std::string_view> found;
        for (std::string_view candidate : group.candidates) {
            if (exists(candidate)) found.push_back(candidate);
        }
        out << group.label << ": " << quoted_list(found) << '\n';
        if (found.empty()) {
            missing.push_back(std::string(group.label) + " (" + joined(group.candidates, " / ") + ")");
        }
    }
    if (desktop.wayland) check_desktop_portal(desktop.portal, out, missing);
    if (missing.empty()) {
        out << "selftest ok (GStreamer " << gst_version << ")\n";
        return 0;
    }
    out << "selftest FAILED, missing: " << joined(missing, ", ") << '\n';
    return 1;
}

int selftest() {
    GCharPtr version(gst_version_string());
    DesktopFacts desktop;
    desktop.wayland = platform::current_display_server() == platform::DisplayServer::wayland;
    if (desktop.wayland) desktop.portal = portal::check_portal();
    const int code = selftest(gst_factory_exists, version.get(), std::cout, desktop);
    std::cout.flush();
    return code;
}

}  // namespace nelvora

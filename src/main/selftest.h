#pragma once
// The "--selftest" run: does this GStreamer offer every element our pipelines need?

#include <functional>
#include <iosfwd>
#include <string_view>

#include "platform/linux/portal/portal_check.h"

namespace nelvora {

// Whether an element factory of this name exists; injectable so tests can take elements away.
using FactoryLookup = std::function<bool(std::string_view name)>;

// The real lookup in the GStreamer registry. GStreamer must be initialised.
bool gst_factory_exists(std::string_view name);

// The desktop a host would share: on Wayland its screen comes through PipeWire and the desktop
// portal, not through an appsrc of ours alone.
struct DesktopFacts {
    bool wayland = false;
    portal::PortalCheck portal;  // looked at only on Wayland
};

// Prints one line per alternative group (and on Wayland the portal's), then the verdict line,
// and gives the exit code: 0 when nothing is missing, 1 otherwise.
int selftest(const FactoryLookup& exists, std::string_view gst_version, std::ostream& out,
             const DesktopFacts& desktop = {});

// The same against the initialised GStreamer, printing on standard output.
int selftest();

}  // namespace nelvora

/*
 * Probes the session bus for the desktop portal by reading the version property of its
 * RemoteDesktop interface and then its ScreenCast interface. check_portal opens its own connection
 * and asks for each interface in turn through version_of. It stops at the first interface that
 * cannot be read and leaves the reason in the result's problem text.
 */
#include "platform/linux/portal/portal_check.h"

#include <gio/gio.h>

#include <optional>

#include "core/gst_ptr.h"
#include "platform/linux/portal/portal_options.h"

namespace nelvora::portal {

namespace {

// Returns the interface's version, or nothing with `problem` set. An absent portal service gives
// one text; a failed call or a non-integer property gives another.
std::optional<std::uint32_t> version_of(GDBusConnection* bus, const char* interface, std::string& problem) {
    GError* raw = nullptr;
    // Blocks for up to the bus's default timeout; the floating argument tuple is consumed by the
    // call.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, PORTAL_BUS_NAME, PORTAL_OBJECT, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
    GErrorPtr error(raw);
    if (!reply) {
        const bool no_portal = g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                               g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
        problem = no_portal ? std::string("no ") + PORTAL_BUS_NAME + " on the session bus"
                            : std::string("no ") + interface;
        return std::nullopt;
    }
    // Both the reply and the variant unpacked from it are owned, so the early return below
    // releases them.
    GVariantPtr owned = own(reply);
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    GVariantPtr value(inner);
    if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        problem = std::string("no ") + interface;
        return std::nullopt;
    }
    return g_variant_get_uint32(inner);
}

}  // namespace

PortalCheck check_portal() {
    PortalCheck check;
    GError* raw = nullptr;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    GErrorPtr error(raw);
    // Without a session bus address the result stays no_bus, with an empty problem.
    if (!address) return check;
    // A private connection that authenticates and registers with the message bus, so calls can be
    // routed to the portal by its well-known name.
    GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    error.reset(raw);
    // Set before the connection check, so any failure from here on reports missing rather than
    // no_bus.
    check.found = PortalCheck::Found::missing;
    if (!bus) {
        check.problem = "cannot reach the session bus";
        return check;
    }
    auto remote = version_of(bus.get(), REMOTE_DESKTOP, check.problem);
    if (!remote) return check;
    // Only reached when RemoteDesktop answered; a missing RemoteDesktop leaves ScreenCast unasked.
    auto cast = version_of(bus.get(), SCREEN_CAST, check.problem);
    if (!cast) return check;
    check.found = PortalCheck::Found::present;
    check.remote_desktop = *remote;
    check.screen_cast = *cast;
    return check;
}

}  // namespace nelvora::portal

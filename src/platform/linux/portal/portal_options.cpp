/*
 * Builds the option dictionaries for the portal's CreateSession, SelectDevices, SelectSources and
 * Start steps, and reads Start's answer back into plain structs. Each builder returns a sunk,
 * owned a{sv} that carries a handle_token. request_path turns that same token into the request
 * object path the portal uses for the call.
 */
#include "platform/linux/portal/portal_options.h"

namespace nelvora::portal {

namespace {

// g_variant_builder_end returns a floating value; own() sinks it so the caller holds the only
// reference.
GVariantPtr finish(GVariantBuilder& builder) { return own(g_variant_builder_end(&builder)); }

void add_string(GVariantBuilder& builder, const char* key, const std::string& value) {
    g_variant_builder_add(&builder, "{sv}", key, g_variant_new_string(value.c_str()));
}

void add_u32(GVariantBuilder& builder, const char* key, std::uint32_t value) {
    g_variant_builder_add(&builder, "{sv}", key, g_variant_new_uint32(value));
}

}  // namespace

std::string request_path(std::string_view unique_name, std::string_view token) {
    // Only one leading colon is dropped, and every dot becomes an underscore. For example, ":1.42"
    // with token "t7" gives "/org/freedesktop/portal/desktop/request/1_42/t7".
    std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return std::string(PORTAL_OBJECT) + "/request/" + sender + "/" + std::string(token);
}

GVariantPtr create_session_options(const std::string& handle_token, const std::string& session_token) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    add_string(builder, "handle_token", handle_token);
    add_string(builder, "session_handle_token", session_token);
    return finish(builder);
}

GVariantPtr select_devices_options(const std::string& handle_token, std::uint32_t remote_desktop_version,
                                   const std::optional<std::string>& restore_token) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    add_string(builder, "handle_token", handle_token);
    // Both device kinds together make the value 3.
    add_u32(builder, "types", DEVICE_KEYBOARD | DEVICE_POINTER);
    // An older portal rejects options it does not know.
    if (remote_desktop_version >= REMOTE_DESKTOP_PERSISTS) {
        add_u32(builder, "persist_mode", PERSIST_UNTIL_REVOKED);
        // A restore token is sent only alongside persist_mode. With a portal older than version 2,
        // any given token is left out, and an empty token is never sent.
        if (restore_token && !restore_token->empty()) add_string(builder, "restore_token", *restore_token);
    }
    return finish(builder);
}

GVariantPtr select_sources_options(const std::string& handle_token, std::uint32_t screen_cast_version,
                                   std::uint32_t cursor_modes) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    add_string(builder, "handle_token", handle_token);
    add_u32(builder, "types", SOURCE_MONITOR);
    g_variant_builder_add(&builder, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    // Unless both hold, the key is left out and the portal uses its own default. cursor_modes is
    // tested as a bit mask, so other bits do not matter.
    if (screen_cast_version >= 2 && (cursor_modes & CURSOR_EMBEDDED)) add_u32(builder, "cursor_mode", CURSOR_EMBEDDED);
    return finish(builder);
}

GVariantPtr start_options(const std::string& handle_token) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    add_string(builder, "handle_token", handle_token);
    return finish(builder);
}

// Only code 1 gets its own text; 2 and every other nonzero code read as the portal ending the
// request.
std::optional<std::string> response_failure(std::uint32_t code) {
    switch (code) {
    case 0: return std::nullopt;
    case 1: return "sharing was not allowed on this computer";
    default: return "the desktop portal ended the request";
    }
}

Result<StartResults> read_start_results(GVariant* results) {
    if (!results || !g_variant_is_of_type(results, G_VARIANT_TYPE_VARDICT)) {
        return Error("the desktop portal's answer is malformed");
    }
    StartResults out;
    // A missing or wrongly typed devices entry leaves it at 0, meaning no input devices.
    g_variant_lookup(results, "devices", "u", &out.devices);
    const char* token = nullptr;
    // The &s form borrows the string inside `results`, and assigning it copies it into the
    // optional. An empty token counts as none.
    if (g_variant_lookup(results, "restore_token", "&s", &token) && token && *token) out.restore_token = token;

    // Looked up with the expected type, so a streams entry of any other type reads as absent and
    // ends in the no-screen error below.
    GVariantPtr streams(g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})")));
    if (streams) {
        GVariantIter iter;
        g_variant_iter_init(&iter, streams.get());
        std::uint32_t node = 0;
        GVariant* props = nullptr;
        // Each props dictionary comes back as a new reference, which is released at the end of its
        // iteration.
        while (g_variant_iter_next(&iter, "(u@a{sv})", &node, &props)) {
            GVariantPtr owned(props);
            StartedStream stream{node, 0, 0};
            // A stream without a size entry keeps 0 by 0.
            g_variant_lookup(props, "size", "(ii)", &stream.width, &stream.height);
            out.streams.push_back(stream);
        }
    }
    if (out.streams.empty()) return Error("the desktop shared no screen");
    return out;
}

}  // namespace nelvora::portal

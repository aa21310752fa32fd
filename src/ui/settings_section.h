#pragma once
// The body of the home screen's "Settings" section: permanent password, ask-before-allow, server.

#include <cstddef>
#include <string_view>

#include "ui/app.h"

namespace nelvora::ui {

// The window sends no permanent password shorter than this many characters.
inline constexpr std::size_t MIN_PERMANENT_PASSWORD = 8;

// Unicode scalar values in UTF-8 text: the bytes that are not continuation bytes.
std::size_t count_scalar_values(std::string_view utf8);

// "Set" is enabled: at least MIN_PERMANENT_PASSWORD characters, spaces included, nothing trimmed.
bool can_set_permanent_password(std::string_view typed);

// "Apply" is enabled: the typed address, trimmed of Unicode white space, differs from the saved one.
bool can_apply_server(std::string_view typed, std::string_view saved);

// "Set": takes the text out of the field and sends it.
void set_permanent_password(App& app);
// "Remove": sends the command without a password.
void remove_permanent_password(App& app);
// The checkbox: shown changed at once, before the engine's Settings event confirms it.
void set_ask_before_allow(App& app, bool ask);
// "Apply": sends the field exactly as typed (the engine trims it); the field keeps its text.
void apply_server(App& app);

// Draws the section's body.
void settings_section(App& app);

}  // namespace nelvora::ui

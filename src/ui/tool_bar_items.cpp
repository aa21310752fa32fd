/*
 * Decides what the tool bar holds, apart from drawing it: the special-key buttons for a platform,
 * the full-screen label, how a transfer status is shown, and how much of the row fits. fit_toolbar
 * measures candidate rows with row_width. It first tries the full row with a transfer area, then
 * fewer buttons with a clipped name, and finally the bare row.
 */
#include "ui/tool_bar_items.h"

#include <algorithm>
#include <cstdio>

namespace nelvora::ui {

std::vector<SpecialKey> special_keys(std::string_view platform) {
    using Act = protocol::PeerMsg::Act;
    if (platform == "android") {
        return {{"Back", nullptr, Act{"back"}}, {"Home", nullptr, Act{"home"}}, {"Apps", nullptr, Act{"recents"}}};
    }
    // Any platform text other than "android" gets the key-combination buttons, and only Super has
    // hover text.
    return {{"Ctrl+Alt+Del", nullptr, std::vector<std::string>{"ControlLeft", "AltLeft", "Delete"}},
            {"Super", "Press the Windows / Super key on the remote", std::vector<std::string>{"MetaLeft"}}};
}

const char* fullscreen_label(bool fullscreen) { return fullscreen ? "Exit full screen" : "Full screen"; }

TransferView transfer_view_of(const std::optional<TransferStatus>& transfer) {
    if (!transfer) return transfer_view::Hint{};
    if (transfer->done) return transfer_view::Note{transfer->note, transfer->failed};
    // Until the walk has counted the bytes, there is no share to show.
    if (transfer->note == STARTING_NOTE) return transfer_view::Note{transfer->note, false};
    // A zero total gives 0 instead of dividing by zero; 300 of 1200 bytes gives 0.25, shown as
    // "25%".
    const float ratio = transfer->bytes_total == 0
                            ? 0.0f
                            : static_cast<float>(transfer->bytes_sent) / static_cast<float>(transfer->bytes_total);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(ratio * 100.0f));
    // Only the fill is clamped; 1300 of 1200 bytes draws a full bar but reads "108%".
    return transfer_view::Progress{std::min(1.0f, ratio), text};
}

namespace {

// The row's width with the name `name` wide, the first `shown` buttons and a transfer area of
// `transfer` (0: none).
float row_width(const ToolbarWidths& w, float name, std::size_t shown, float transfer) {
    float x = w.dot + w.spacing + name + w.spacing + w.separator;
    for (std::size_t i = 0; i < shown; ++i) x += w.spacing + w.buttons[i];
    // The more button takes room only when some buttons are left out.
    if (shown < w.buttons.size()) x += w.spacing + w.more;
    if (transfer > 0) x += w.spacing + transfer;
    return x + w.spacing + w.disconnect;
}

}  // namespace

ToolbarFit fit_toolbar(const ToolbarWidths& w) {
    const std::size_t all = w.buttons.size();
    if (w.transfer > 0) {
        // What is left for the transfer area after the full row, less the spacing before it.
        // Example: available 800, full row 600 and spacing 8 leave 192, so with transfer_min 100 a
        // 250-wide area is narrowed to 192.
        const float room = w.available - row_width(w, w.name, all, 0) - w.spacing;
        if (room >= w.transfer_min) return {w.name, all, std::min(w.transfer, room)};
    }
    const float name_min = std::min(w.name, w.name_min);
    // Starting at all+1, the post-decrement visits all buttons first and 0 last. The name takes
    // what is left, capped at its natural width, once that reaches name_min, or the natural width
    // if that is smaller.
    for (std::size_t shown = all + 1; shown-- > 0;) {
        const float room = w.available - row_width(w, 0, shown, 0);
        if (room >= name_min) return {std::min(w.name, room), shown, 0};
    }
    // Not even the smaller name minimum fits without buttons, so the name gets whatever remains,
    // never below 0.
    return {std::max(0.0f, w.available - row_width(w, 0, 0, 0)), 0, 0};
}

}  // namespace nelvora::ui

#include "ui/tool_bar_items.h"

#include <algorithm>
#include <cstdio>

namespace nelvora::ui {

std::vector<SpecialKey> special_keys(std::string_view platform) {
    using Act = protocol::PeerMsg::Act;
    if (platform == "android") {
        return {{"Back", nullptr, Act{"back"}}, {"Home", nullptr, Act{"home"}}, {"Apps", nullptr, Act{"recents"}}};
    }
    return {{"Ctrl+Alt+Del", nullptr, std::vector<std::string>{"ControlLeft", "AltLeft", "Delete"}},
            {"Super", "Press the Windows / Super key on the remote", std::vector<std::string>{"MetaLeft"}}};
}

const char* fullscreen_label(bool fullscreen) { return fullscreen ? "Exit full screen" : "Full screen"; }

TransferView transfer_view_of(const std::optional<TransferStatus>& transfer) {
    if (!transfer) return transfer_view::Hint{};
    if (transfer->done) return transfer_view::Note{transfer->note, transfer->failed};
    const float ratio = transfer->bytes_total == 0
                            ? 0.0f
                            : static_cast<float>(transfer->bytes_sent) / static_cast<float>(transfer->bytes_total);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(ratio * 100.0f));
    return transfer_view::Progress{std::min(1.0f, ratio), text};
}

}  // namespace nelvora::ui

/*
 * Builds and draws the home screen's update row. update_row_items maps an update status to a list
 * of comparable items without calling ImGui. update_row draws the version label, then those items,
 * in a wrapping row. Before each widget is drawn, its width is handed to wrap_next. The check
 * button goes through check_for_updates, which also re-arms the automatic restart.
 */
#include "ui/update_row.h"

#include <imgui.h>

#include "core/overloaded.h"
#include "core/version.h"
#include "ui/screen_style.h"
#include "ui/update_bridge.h"
#include "ui/widgets.h"
#include "update/run_installer.h"

namespace nelvora::ui {

namespace {

constexpr const char* CHECK = "Check for updates";
constexpr const char* RESTART = "Restart now";

}  // namespace

std::string version_label() { return std::string("Version ") + VERSION; }

std::vector<UpdateItem> update_row_items(const UpdateStatus& status) {
    using namespace update_item;
    // Idle, UpToDate and Failed offer the check button, Checking and Downloading offer none, and
    // Ready offers only the restart button.
    return std::visit(
        Overloaded{
            [](const update_status::Idle&) { return std::vector<UpdateItem>{CheckButton{}}; },
            [](const update_status::Checking&) {
                return std::vector<UpdateItem>{Label{"Checking for updates…", GREY}};
            },
            [](const update_status::UpToDate&) {
                return std::vector<UpdateItem>{CheckButton{}, Label{"Up to date", GREY}};
            },
            [](const update_status::Downloading& downloading) {
                return std::vector<UpdateItem>{Spinner{}, Label{"Downloading " + downloading.version + "…", ACCENT}};
            },
            [](const update_status::Ready& ready) {
                return std::vector<UpdateItem>{Label{ready.version + " is ready.", ACCENT},
                                               RestartButton{ready.version}};
            },
            [](const update_status::Failed& failed) {
                return std::vector<UpdateItem>{CheckButton{}, Label{failed.message, GREY}};
            },
        },
        status);
}

void check_for_updates(App& app) {
    app.auto_restart = true;
    // Without a toolkit the check starts with an empty repaint handle, so nothing asks for a
    // redraw.
    start_window_update_check(app.update, app.toolkit ? app.toolkit->repaint : RepaintFn{});
}

void update_row(App& app, const UpdateStatus& status) {
    // Without a toolkit every font here is null.
    const UiFonts fonts = app.toolkit ? app.toolkit->fonts : UiFonts{};
    // The spinner's square side follows the frame height; a 28-point frame gives 20.
    const float spinner_size = ImGui::GetFrameHeight() - 8.0f;
    WrapRow row;
    ImGui::AlignTextToFramePadding();
    const std::string version = version_label();
    // Each wrap_next call gets the width of the widget drawn right after it.
    wrap_next(row, text_width(fonts.small, version));
    label(fonts.small, version, GREY);
    for (const UpdateItem& item : update_row_items(status)) {
        std::visit(Overloaded{
                       [&](const update_item::CheckButton&) {
                           wrap_next(row, button_width(nullptr, CHECK));
                           // A click only starts the check; the new status shows up on a later
                           // frame, through the copy the caller passes in.
                           if (ImGui::Button(CHECK)) check_for_updates(app);
                       },
                       [&](const update_item::RestartButton& restart) {
                           wrap_next(row, button_width(nullptr, RESTART));
                           // Returns only when nothing was started; the row is drawn again next frame,
                           // with the button for another try.
                           if (ImGui::Button(RESTART)) (void)run_installer(restart.version);
                       },
                       [&](const update_item::Spinner&) {
                           wrap_next(row, spinner_size);
                           // With no toolkit there is no spinner to animate, so an empty box of
                           // the same size holds its place in the row.
                           if (app.toolkit) {
                               spinner(*app.toolkit, spinner_size, ACCENT.u32());
                           } else {
                               ImGui::Dummy(ImVec2(spinner_size, spinner_size));
                           }
                       },
                       [&](const update_item::Label& text) {
                           wrap_next(row, text_width(fonts.small, text.text));
                           // A failure text can be longer than the row; it breaks at the edge.
                           label(fonts.small, text.text, text.colour, true);
                       },
                   },
                   item);
    }
}

}  // namespace nelvora::ui

// Building the App when the window opens.

#include <imgui.h>

#include "ui/app.h"
#include "ui/dark_style.h"
#include "ui/update_bridge.h"
#include "update/update_status.h"

namespace nelvora::ui {

std::unique_ptr<App> create_app(EngineHandle engine, std::optional<StartConnect> start_connect,
                                ToolkitContext& ctx) {
    if (engine.waker) {
        set_waker(*engine.waker, [repaint = ctx.repaint] {
            if (repaint) repaint();
        });
    }
    apply_dark_style(ImGui::GetStyle());
    auto app = std::make_unique<App>(new_app(std::move(engine), std::move(start_connect), ctx));
    // The first update check starts with the window.
    start_window_update_check(app->update, ctx.repaint);
    return app;
}

}  // namespace nelvora::ui

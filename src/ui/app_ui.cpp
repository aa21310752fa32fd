// The screen `view` selects, drawn in whole-window panels.

#include "core/overloaded.h"
#include "ui/app.h"
#include "ui/panels.h"

namespace nelvora::ui {

void App::ui(ToolkitContext&) {
    std::visit(Overloaded{
                   [&](const ViewState::Home&) {
                       begin_central_panel("home", 0, true, true);
                       draw_home(*this);
                       end_panel();
                   },
                   [&](const ViewState::Connecting&) {
                       begin_central_panel("session", 0, true, false);
                       session_card(*this, DialogMode::Connecting);
                       end_panel();
                   },
                   [&](const ViewState::Password& password) {
                       begin_central_panel("session", 0, true, false);
                       session_card(*this, password.wrong ? DialogMode::WrongPassword : DialogMode::Ask);
                       end_panel();
                   },
                   // The viewer lays out its own tool bar and frameless picture panel.
                   [&](const ViewState::Connected&) { draw_viewer(*this); },
               },
               view);
}

}  // namespace nelvora::ui

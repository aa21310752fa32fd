// The remote-screen panel: uploads the newest frame, draws it letterboxed, and turns pointer,
// wheel, focus and drop input over it into messages for the host.

#include "ui/viewer_screen.h"

#include <cfloat>
#include <memory>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "ui/drag_hover.h"
#include "ui/panels.h"
#include "ui/viewer_geometry.h"
#include "ui/viewer_input.h"

namespace nelvora::ui {

namespace {

constexpr std::string_view WAITING_TEXT =
    "Waiting for the remote screen\u2026\nThe other device may be asking its user for permission.";
constexpr const char* DROP_TEXT = "Drop to send to the remote device";
constexpr float DROP_TEXT_SIZE = 22.0f;
constexpr ImU32 BLACK = IM_COL32(0, 0, 0, 255);
constexpr ImU32 DROP_SHADE = IM_COL32(0, 0, 0, 170);

ImVec2 im(Point p) { return ImVec2(p.x, p.y); }

// Each frame is uploaded once, in the frame that takes it; frames that came in between were
// replaced in the slot and never reach the GPU.
void upload_newest_frame(App& app) {
    if (!app.engine.viewer) return;
    // Taken, uploaded and let go here, so the window never holds a decoder buffer.
    std::optional<RgbaFrame> frame = app.engine.viewer->frame.take();
    if (!frame) return;
    if (app.texture) {
        update_texture(*app.texture, *frame);
        return;
    }
    RemoteTexture created;
    update_texture(created, *frame);
    if (created.id != 0) app.texture = created;  // an empty or torn frame creates nothing
}

// The panel black around the picture only: under it every pixel would be drawn twice, which a
// software renderer pays for on every frame.
void black_bars(ImDrawList& draw, Rect available, Rect picture) {
    draw.AddRectFilled(im(available.min), ImVec2(available.max.x, picture.min.y), BLACK);
    draw.AddRectFilled(ImVec2(available.min.x, picture.max.y), im(available.max), BLACK);
    draw.AddRectFilled(ImVec2(available.min.x, picture.min.y), ImVec2(picture.min.x, picture.max.y), BLACK);
    draw.AddRectFilled(ImVec2(picture.max.x, picture.min.y), ImVec2(available.max.x, picture.max.y), BLACK);
}

// Each line centred on its own, the block centred on `centre`.
void centred_lines(ImDrawList& draw, Point centre, std::string_view text, ImU32 colour) {
    const float line_height = ImGui::GetTextLineHeight();
    int lines = 1;
    for (char c : text) lines += c == '\n';
    float y = centre.y - line_height * static_cast<float>(lines) * 0.5f;
    while (true) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const float width = ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
        draw.AddText(ImVec2(centre.x - width * 0.5f, y), colour, line.data(), line.data() + line.size());
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
        y += line_height;
    }
}

// Where the pointer was when the frame's recorded events began: the backend polls it once per
// frame, so the previous poll is this frame's position less its motion.
std::optional<Point> pointer_before_events() {
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid(&io.MousePos)) return std::nullopt;
    return Point{io.MousePos.x - io.MouseDelta.x, io.MousePos.y - io.MouseDelta.y};
}

}  // namespace

void viewer_panel(App& app) {
    ToolkitContext& ctx = *app.toolkit;
    watch_current_window_file_drags();
    upload_newest_frame(app);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::GetContentRegionAvail();
    const Rect available{{origin.x, origin.y}, {origin.x + size.x, origin.y + size.y}};
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const Point centre{origin.x + size.x * 0.5f, origin.y + size.y * 0.5f};

    const PanelOutput out{
        [&](PeerMsg msg) { send_command(app, ui_command::Input{std::move(msg)}); },
        [&] { release_all_input(app); },
    };
    const std::vector<FrameEvent>& events = ctx.input.events;
    if (!app.texture) {
        draw.AddRectFilled(im(available.min), im(available.max), BLACK);
        centred_lines(draw, centre, WAITING_TEXT, GREY.u32());
        // No picture, so no pointer input yet; keys may be held already, though.
        handle_panel_events(events, std::nullopt, std::nullopt, app.buttons_down, out);
        return;
    }

    const Rect picture = fit_picture(available, static_cast<float>(app.texture->width),
                                     static_cast<float>(app.texture->height));
    black_bars(draw, available, picture);
    add_opaque_image(draw, *app.texture, im(picture.min), im(picture.max));
    // Claims the area, so ImGui treats clicks on the picture as taken.
    if (size.x > 0 && size.y > 0) ImGui::InvisibleButton("##remote-screen", size);

    // While files are dragged over the window GLFW reports the drag as pointer moves, and while
    // the tool bar's list is open clicks belong to it: the host's pointer stays where it is.
    const bool dragging = files_dragged_over();
    const bool pointer_elsewhere = dragging || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    handle_panel_events(events, pointer_elsewhere ? std::nullopt : std::optional<Rect>(picture),
                        pointer_before_events(), app.buttons_down, out);
    if (std::optional<ui_command::SendFiles> drop = dropped_files(events)) send_command(app, std::move(*drop));

    if (dragging) {
        draw.AddRectFilled(im(available.min), im(available.max), DROP_SHADE);
        ImFont* font = ctx.fonts.title ? ctx.fonts.title : ImGui::GetFont();
        const ImVec2 text = font->CalcTextSizeA(DROP_TEXT_SIZE, FLT_MAX, 0.0f, DROP_TEXT);
        draw.AddText(font, DROP_TEXT_SIZE, ImVec2(centre.x - text.x * 0.5f, centre.y - text.y * 0.5f),
                     ACCENT.u32(), DROP_TEXT);
    }
}

void draw_viewer(App& app) {
    const auto* connected = std::get_if<ViewState::Connected>(&app.view);
    if (!connected) return;
    // Copies: a click in the tool bar may end the session and replace `view`.
    const std::string name = connected->name;
    const std::string platform = connected->platform;

    const float toolbar_height = begin_top_panel("toolbar");
    viewer_toolbar(app, name, platform);
    end_panel();

    begin_central_panel("remote-screen", toolbar_height, false, false);
    viewer_panel(app);
    end_panel();
}

}  // namespace nelvora::ui

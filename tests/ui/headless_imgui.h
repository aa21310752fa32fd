#pragma once
// Dear ImGui frames without a window or GL: the window's fonts in a CPU atlas, input fed by hand,
// and widgets pressed through ImGui's own remote activation (as keyboard navigation would).

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/app.h"
#include "ui/dark_style.h"
#include "ui/fonts.h"
#include "ui/panels.h"

namespace nelvora::ui::test {

class HeadlessImGui {
public:
    HeadlessImGui() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(440, 640);
        io.DeltaTime = 1.0f / 60;
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
        io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
        fonts = load_fonts(*io.Fonts);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        apply_dark_style(ImGui::GetStyle());
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context_); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    // One frame with `draw` inside a full-window panel named "home". Queued activations, typed
    // text and a pressed Enter take effect in this frame.
    template <class Draw>
    void frame(Draw&& draw) {
        ImGuiIO& io = ImGui::GetIO();
        for (char c : typed_) io.AddInputCharacter(static_cast<unsigned char>(c));
        typed_.clear();
        io.KeysDown[GLFW_KEY_ENTER] = enter_;
        enter_ = false;
        // As if navigating by keyboard: remote activation then also enters text fields.
        GImGui->NavInputSource = ImGuiInputSource_Keyboard;
        ImGui::NewFrame();
        begin_central_panel("home", 0, true, true);
        for (const std::vector<std::string>& path : pending_) ImGui::ActivateItem(id_of(path));
        pending_.clear();
        draw();
        end_panel();
        ImGui::Render();
    }

    // Presses (or focuses) the item whose ID path in the panel is `path`, in the next frame.
    void press(std::vector<std::string> path) { pending_.push_back(std::move(path)); }
    void type(std::string_view text) { typed_ += text; }
    void enter() { enter_ = true; }

    UiFonts fonts;

private:
    static ImGuiID id_of(const std::vector<std::string>& path) {
        for (std::size_t i = 0; i + 1 < path.size(); ++i) ImGui::PushID(path[i].c_str());
        ImGuiID id = ImGui::GetID(path.back().c_str());
        for (std::size_t i = 0; i + 1 < path.size(); ++i) ImGui::PopID();
        return id;
    }

    ImGuiContext* context_ = nullptr;
    std::vector<std::vector<std::string>> pending_;
    std::string typed_;
    bool enter_ = false;
};

}  // namespace nelvora::ui::test

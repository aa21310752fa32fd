#pragma once
// The one named texture, "remote-screen", that shows the remote picture.

#include <cstdint>

#include "shared/viewer_shared.h"

struct ImDrawList;
struct ImVec2;

namespace nelvora::ui {

struct RemoteTexture {
    unsigned id = 0;  // GL texture name; 0 before the first upload
    std::uint64_t width = 0;
    std::uint64_t height = 0;

    // For ImGui::Image.
    void* imgui_id() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }
};

inline constexpr const char* REMOTE_TEXTURE_NAME = "remote-screen";

// Uploads `frame`, reading its rows at their stride: creates the texture on first use, replaces
// the pixels in place while the size stays, and re-creates it only when the size changes. GL has
// the pixels when this returns, so the frame may be let go at once. Needs the window's GL
// context current.
void update_texture(RemoteTexture& texture, const RgbaFrame& frame);

// Draws the texture into `min`..`max` of `draw` without blending: the remote picture is opaque, so
// each pixel is written once instead of read back and mixed too, which a software renderer pays
// for on every frame. What is drawn after it blends again.
void add_opaque_image(ImDrawList& draw, const RemoteTexture& texture, const ImVec2& min, const ImVec2& max);

// Releases the GL texture (nothing to do when none was created).
void free_texture(RemoteTexture& texture);

}  // namespace nelvora::ui

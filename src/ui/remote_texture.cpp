// The remote picture changes every frame but rarely its size: replace pixels in place and
// allocate new storage only when the size changes. Rows are read where the decoder left them,
// their stride told to GL, so the frame is copied once, into the texture.

#include "ui/remote_texture.h"

#include <GL/gl.h>
#include <imgui.h>

namespace nelvora::ui {

namespace {

// Restores the unpack state ImGui's own uploads expect.
class UnpackRows {
public:
    explicit UnpackRows(GLint row_length) {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    }
    ~UnpackRows() {
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length_);
    }
    UnpackRows(const UnpackRows&) = delete;
    UnpackRows& operator=(const UnpackRows&) = delete;

private:
    GLint alignment_ = 4;
    GLint row_length_ = 0;
};

// The texture bound already holds the frame's size.
void replace_pixels(const RgbaFrame& frame) {
    auto width = static_cast<GLsizei>(frame.width);
    auto height = static_cast<GLsizei>(frame.height);
    if (frame.stride % 4 == 0) {
        UnpackRows rows(static_cast<GLint>(frame.stride / 4));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.data);
        return;
    }
    // A stride GL cannot be told in whole pixels: row by row.
    UnpackRows rows(0);
    for (GLsizei y = 0; y < height; ++y) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                        frame.row(static_cast<std::uint64_t>(y)));
    }
}

GLuint create_texture(const RgbaFrame& frame) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return id;
}

}  // namespace

void update_texture(RemoteTexture& texture, const RgbaFrame& frame) {
    if (frame.width == 0 || frame.height == 0 || !frame.data) return;
    if (frame.stride < frame.width * 4) return;  // overlapping rows are never uploaded

    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    if (texture.id != 0 && texture.width == frame.width && texture.height == frame.height) {
        glBindTexture(GL_TEXTURE_2D, texture.id);
    } else {
        free_texture(texture);
        texture.id = create_texture(frame);
        texture.width = frame.width;
        texture.height = frame.height;
    }
    replace_pixels(frame);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void add_opaque_image(ImDrawList& draw, const RemoteTexture& texture, const ImVec2& min, const ImVec2& max) {
    draw.AddCallback([](const ImDrawList*, const ImDrawCmd*) { glDisable(GL_BLEND); }, nullptr);
    draw.AddImage(texture.imgui_id(), min, max);
    // The renderer sets its own state up again, blending included.
    draw.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void free_texture(RemoteTexture& texture) {
    if (texture.id != 0) {
        GLuint id = texture.id;
        glDeleteTextures(1, &id);
    }
    texture = RemoteTexture{};
}

}  // namespace nelvora::ui

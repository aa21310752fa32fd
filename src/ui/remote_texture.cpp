// The remote picture changes every frame but rarely its size: replace pixels in place and
// allocate new storage only when the size changes.

#include "ui/remote_texture.h"

#include <GL/gl.h>

namespace nelvora::ui {

void update_texture(RemoteTexture& texture, const RgbaFrame& frame) {
    if (frame.width == 0 || frame.height == 0) return;
    if (frame.pixels.size() < frame.width * frame.height) return;  // a torn frame is never uploaded
    auto width = static_cast<GLsizei>(frame.width);
    auto height = static_cast<GLsizei>(frame.height);

    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (texture.id != 0 && texture.width == frame.width && texture.height == frame.height) {
        glBindTexture(GL_TEXTURE_2D, texture.id);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
    } else {
        free_texture(texture);
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
        texture.id = id;
        texture.width = frame.width;
        texture.height = frame.height;
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void free_texture(RemoteTexture& texture) {
    if (texture.id != 0) {
        GLuint id = texture.id;
        glDeleteTextures(1, &id);
    }
    texture = RemoteTexture{};
}

}  // namespace nelvora::ui

#include "ui/remote_texture.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/xvfb_server.h"

namespace nelvora::ui {
namespace {

// Mesa's driver keeps what it set up once in its own globals; unloaded when GLFW ends, that
// memory would look leaked to LeakSanitizer. Loaded drivers stay until the process ends.
void keep_gl_drivers_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so")) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// A hidden GLFW window with the same kind of context as the program's, on a private Xvfb.
class TextureUpload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(xvfb_.display().empty()) << xvfb_.error();
        const char* previous = std::getenv("DISPLAY");
        if (previous) saved_display_ = previous;
        setenv("DISPLAY", xvfb_.display().c_str(), 1);
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window_ = glfwCreateWindow(16, 16, "texture", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        glfwMakeContextCurrent(window_);
        keep_gl_drivers_loaded();
    }
    void TearDown() override {
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
        if (saved_display_.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", saved_display_.c_str(), 1);
    }

    // The texture's pixels, rows tight.
    static std::vector<std::uint8_t> read_back(const RemoteTexture& texture) {
        std::vector<std::uint8_t> bytes(texture.width * texture.height * 4);
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture.id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return bytes;
    }

private:
    testing::XvfbServer xvfb_;
    std::string saved_display_;
    GLFWwindow* window_ = nullptr;
};

// A frame whose rows lie `stride` bytes apart, the bytes between them a marker that must never
// reach the texture.
struct StridedFrame {
    RgbaFrame frame;
    std::vector<std::uint8_t> tight;  // what the texture must hold
};

StridedFrame strided_frame(std::uint64_t width, std::uint64_t height, std::uint64_t stride, std::uint8_t seed) {
    // The last row ends the storage, as in a decoder's buffer.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(stride * (height - 1) + width * 4, 0xEE);
    StridedFrame made;
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t i = 0; i < width * 4; ++i) {
            const auto value = static_cast<std::uint8_t>(seed + y * 31 + i * 3);
            (*bytes)[y * stride + i] = value;
            made.tight.push_back(value);
        }
    }
    made.frame.width = width;
    made.frame.height = height;
    made.frame.stride = stride;
    made.frame.data = bytes->data();
    made.frame.storage = bytes;
    return made;
}

struct UploadCase {
    const char* name;
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t stride;
};

const UploadCase UPLOADS[] = {
    {"tight rows", 4, 3, 16},
    {"padded rows", 3, 5, 20},
    {"a stride of whole pixels, odd in count", 5, 2, 28},
    {"a stride that is not whole pixels", 3, 3, 14},
};

TEST_F(TextureUpload, UploadsRowsAtTheirStrideAndLeavesTheUnpackStateAsItWas) {
    for (const UploadCase& c : UPLOADS) {
        SCOPED_TRACE(c.name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // whatever the caller had set
        StridedFrame first = strided_frame(c.width, c.height, c.stride, 1);
        RemoteTexture texture;
        update_texture(texture, first.frame);
        ASSERT_NE(texture.id, 0u);
        EXPECT_EQ(read_back(texture), first.tight);

        const unsigned id = texture.id;
        StridedFrame second = strided_frame(c.width, c.height, c.stride, 100);
        update_texture(texture, second.frame);
        EXPECT_EQ(texture.id, id);  // same size: replaced in place
        EXPECT_EQ(read_back(texture), second.tight);

        GLint alignment = 0;
        GLint row_length = -1;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
        EXPECT_EQ(alignment, 1);
        EXPECT_EQ(row_length, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        free_texture(texture);
    }
}

TEST_F(TextureUpload, NewSizeMakesANewTextureAndBadFramesChangeNothing) {
    StridedFrame small = strided_frame(2, 2, 8, 1);
    RemoteTexture texture;
    update_texture(texture, small.frame);
    ASSERT_NE(texture.id, 0u);

    StridedFrame overlapping = strided_frame(4, 2, 8, 50);  // stride below width × 4
    update_texture(texture, overlapping.frame);
    RgbaFrame empty;
    update_texture(texture, empty);
    EXPECT_EQ(texture.width, 2u);
    EXPECT_EQ(read_back(texture), small.tight);

    StridedFrame larger = strided_frame(6, 3, 32, 9);
    update_texture(texture, larger.frame);
    EXPECT_EQ(texture.width, 6u);
    EXPECT_EQ(texture.height, 3u);
    EXPECT_EQ(read_back(texture), larger.tight);
    free_texture(texture);
    EXPECT_EQ(texture.id, 0u);
}

}  // namespace
}  // namespace nelvora::ui

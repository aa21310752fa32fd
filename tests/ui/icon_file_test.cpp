/*
 * Runs the icon file tool on a temporary path and reads the PNG back with ImageMagick's convert.
 * It checks that the size and the RGBA pixels match window_icon(). A second test checks for a
 * nonzero exit when the parent directory does not exist. The shell helpers quote paths and return
 * the exit code or the captured stdout.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/window_icon.h"

namespace nelvora::ui {
namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

int exit_code(const std::string& command) {
    int status = std::system(command.c_str());
    // Gives -1 when the shell did not exit normally, such as when it is killed by a signal, so
    // such a run never compares equal to 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string output_of(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(IconFile, ImageMagickReadsBackTheWindowIcon) {
    testing::TempDir dir;
    const std::string png = (dir.path() / "nelvora.png").string();
    ASSERT_EQ(exit_code(quoted(NELVORA_ICON_FILE_BIN) + " " + quoted(png)), 0);

    // Another program's decoder: RGBA samples, rows from the top, as the window gets them.
    EXPECT_EQ(output_of("convert " + quoted("png:" + png) + " -format %wx%h info:"), "64x64");
    // Raw 8-bit RGBA, rows from the top, so 64 × 64 × 4 = 16384 bytes are expected.
    const std::string pixels = output_of("convert " + quoted("png:" + png) + " -depth 8 rgba:-");
    const std::vector<std::uint8_t> icon = window_icon();
    ASSERT_EQ(pixels.size(), icon.size());
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), pixels.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

TEST(IconFile, UnwritablePathFails) {
    testing::TempDir dir;
    const std::string png = (dir.path() / "missing" / "nelvora.png").string();
    EXPECT_NE(exit_code(quoted(NELVORA_ICON_FILE_BIN) + " " + quoted(png) + " 2>/dev/null"), 0);
}

}  // namespace
}  // namespace nelvora::ui

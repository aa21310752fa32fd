#include "ui/fonts.h"

#include <filesystem>
#include <string>

#include <imgui.h>

namespace nelvora::ui {

namespace {

// Latin-1, then the punctuation (—, …), arrows and shapes (●) the screens draw.
constexpr ImWchar GLYPHS[] = {
    0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0x25A0, 0x25FF, 0,
};

ImFont* add(ImFontAtlas& atlas, const std::filesystem::path& file, float size) {
    // AddFontFromFileTTF asserts on a missing file; check first.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        ImFontConfig config;
        config.SizePixels = 13;
        return atlas.AddFontDefault(&config);
    }
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    return atlas.AddFontFromFileTTF(file.c_str(), size, &config, GLYPHS);
}

}  // namespace

UiFonts load_fonts(ImFontAtlas& atlas, const char* dir) {
    const std::filesystem::path base(dir);
    UiFonts fonts;
    // The first font added is ImGui's default.
    fonts.body = add(atlas, base / "DejaVuSans.ttf", 14);
    fonts.small = add(atlas, base / "DejaVuSans.ttf", 11.5f);
    fonts.strong = add(atlas, base / "DejaVuSans-Bold.ttf", 14);
    fonts.title = add(atlas, base / "DejaVuSans-Bold.ttf", 22);
    fonts.mono = add(atlas, base / "DejaVuSansMono.ttf", 13);
    fonts.mono_16 = add(atlas, base / "DejaVuSansMono.ttf", 16);
    fonts.mono_bold_26 = add(atlas, base / "DejaVuSansMono-Bold.ttf", 26);
    fonts.mono_bold_30 = add(atlas, base / "DejaVuSansMono-Bold.ttf", 30);
    return fonts;
}

}  // namespace nelvora::ui

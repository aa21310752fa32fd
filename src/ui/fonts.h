#pragma once
// The DejaVu fonts of the window, with the glyphs its texts use.

#include "ui/toolkit.h"

struct ImFontAtlas;

namespace nelvora::ui {

inline constexpr const char* FONT_DIR = "/usr/share/fonts/truetype/dejavu";

// Adds every font of UiFonts to the atlas; the body font becomes the default. A missing font file
// falls back to ImGui's built-in font, so the window still opens.
UiFonts load_fonts(ImFontAtlas& atlas, const char* dir = FONT_DIR);

}  // namespace nelvora::ui

#pragma once
// The look the window's screens share: palette, card and notice frames, the primary button, and
// the few layout helpers ImGui 1.86 lacks (vertical space, wrapping rows).

#include <string_view>

#include <imgui.h>

#include "ui/app.h"

namespace nelvora::ui {

inline constexpr Rgb TEXT_ON_ACCENT{6, 20, 16};
inline constexpr Rgb CARD_FILL{20, 24, 31};
inline constexpr Rgb CARD_STROKE{36, 42, 52};
// RED at 16 % coverage; ImGui blends straight alpha, so this is the premultiplied (38,14,14,41).
inline constexpr ImU32 NOTICE_FILL = IM_COL32(235, 90, 90, 41);

// `v` rounded to the nearest 1/32 point.
float round_to_32nd(float v);

// How a frame around content looks.
struct FrameLook {
    ImU32 fill = 0;
    ImU32 stroke = 0;  // 0: no outline
    float rounding = 0;
    float margin = 0;  // inner margin on every side
};
inline const FrameLook CARD_LOOK{CARD_FILL.u32(), CARD_STROKE.u32(), 14.0f, 10.0f};
inline const FrameLook NOTICE_LOOK{NOTICE_FILL, 0, 10.0f, 8.0f};

// One frame being drawn: the content goes to a draw channel above the fill, which is painted once
// the content's height is known. Lives for one call of `framed`.
struct FrameScope {
    FrameLook look;
    ImDrawListSplitter splitter;
    ImVec2 min;
    float width = 0;
    float saved_work_right = 0;
    float saved_content_right = 0;
};
void begin_frame(FrameScope& scope);
void end_frame(FrameScope& scope);

// Draws `body` inside a frame exactly as wide as the available width.
template <class Body>
void framed(const FrameLook& look, Body&& body) {
    FrameScope scope;
    scope.look = look;
    begin_frame(scope);
    body();
    end_frame(scope);
}
template <class Body>
void card_frame(Body&& body) {
    framed(CARD_LOOK, static_cast<Body&&>(body));
}

// The outline of text fields and check boxes: at least 3:1 against the panel, the card fill
// and their own dark fill, which by themselves differ too little to show an empty box.
inline constexpr Rgb INPUT_OUTLINE{110, 118, 130};

// While alive, the frames of the inputs drawn get a one-point INPUT_OUTLINE border.
class OutlinedInputs {
public:
    OutlinedInputs();
    ~OutlinedInputs();
    OutlinedInputs(const OutlinedInputs&) = delete;
    OutlinedInputs& operator=(const OutlinedInputs&) = delete;
};

// Accent fill, strong dark label.
bool primary_button(const UiFonts& fonts, const char* label);

// Width of a button with this label in `font` (null: the current font).
float button_width(ImFont* font, std::string_view label);
float text_width(ImFont* font, std::string_view text);

// A label in `font` (null: the current font) and optional colour; `wrap` breaks it at blanks
// before the content's right edge.
void label(ImFont* font, std::string_view text, const Rgb* colour = nullptr, bool wrap = false);
inline void label(ImFont* font, std::string_view text, const Rgb& colour, bool wrap = false) {
    label(font, text, &colour, wrap);
}

// Enter (either key) went down in this frame.
bool enter_pressed();

// Space of `height` points before the next item, on top of the usual item spacing.
void vertical_space(float height);

// A row whose items move to the next line when they no longer fit.
struct WrapRow {
    bool first = true;
};
// Call before each item of the row with that item's width.
void wrap_next(WrapRow& row, float item_width);

}  // namespace nelvora::ui

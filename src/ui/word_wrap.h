#pragma once
// Breaking a label into lines at blanks. ImGui's own wrapping also breaks after full stops and
// commas, which cuts host names and addresses apart.

#include <functional>
#include <string>
#include <string_view>

namespace nelvora::ui {

// `text` with line feeds where its lines would pass `width`, breaking at blanks (the blank
// is dropped); a word wider than a whole line is broken between characters. Line feeds
// already in the text stay. `measure` gives the drawn width of a piece of text.
std::string wrap_at_blanks(std::string_view text, float width, const std::function<float(std::string_view)>& measure);

}  // namespace nelvora::ui

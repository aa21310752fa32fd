/*
 * Splits text into paragraphs at line feeds and fills each paragraph greedily, word by word. A
 * word wider than a line is broken between UTF-8 characters. Everything is appended to one output
 * string, and widths come only from the caller's measure function.
 */
#include "ui/word_wrap.h"

namespace nelvora::ui {

namespace {

// The length of the UTF-8 sequence that starts at `text[at]`.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    std::size_t n = 1;
    while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// Appends `word`, which starts a line, to `out`, breaking it between characters wherever it
// passes `width`; returns what the last line then holds.
std::string break_long_word(std::string_view word, float width, const std::function<float(std::string_view)>& measure,
                            std::string& out) {
    std::string line;
    for (std::size_t at = 0; at < word.size();) {
        const std::size_t n = sequence_length(word, at);
        std::string longer = line + std::string(word.substr(at, n));
        // The first character of a line is placed even when it alone is wider than `width`, so the
        // loop always moves on.
        if (!line.empty() && measure(longer) > width) {
            out += '\n';
            longer = std::string(word.substr(at, n));
        }
        out += word.substr(at, n);
        line = std::move(longer);
        at += n;
    }
    return line;
}

void wrap_paragraph(std::string_view text, float width, const std::function<float(std::string_view)>& measure,
                    std::string& out) {
    std::string line;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        // With no blank left, this was the last word; otherwise the blank is consumed along with
        // the word.
        text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
        if (!line.empty() && measure(line + " " + std::string(word)) <= width) {
            out += ' ';
            out += word;
            line += " " + std::string(word);
            continue;
        }
        if (!line.empty()) out += '\n';
        if (measure(word) <= width) {
            out += word;
            line = std::string(word);
        } else {
            // The last piece of the broken word becomes the current line, so following words may
            // still join it.
            line = break_long_word(word, width, measure, out);
        }
    }
}

}  // namespace

std::string wrap_at_blanks(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
    std::string out;
    while (true) {
        const std::size_t end = text.find('\n');
        // An empty paragraph, as between two line feeds, adds only its line feed, so blank lines
        // are kept.
        wrap_paragraph(text.substr(0, end), width, measure, out);
        if (end == std::string_view::npos) break;
        out += '\n';
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace nelvora::ui

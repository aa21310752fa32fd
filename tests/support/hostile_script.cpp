/*
 * Turns script text into Step values. read_script splits the text into lines, drops a trailing CR,
 * skips blank lines and "#" lines, and hands each remaining line to read_step. read_step
 * dispatches on the first word and fills the kind, the payload and the number. The first malformed
 * line stops the whole read with an error from bad that quotes the line.
 */
#include "support/hostile_script.h"

#include <charconv>
#include <optional>
#include <sstream>

namespace nelvora::hostile {

namespace {

// Accepts only a whole unsigned decimal; an empty string, a sign, trailing text or a value past 64
// bits gives nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::optional<std::string> from_hex(std::string_view hex) {
    // Each byte takes exactly two hex digits, so an odd length fails; an empty string decodes to
    // no bytes.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        bytes.push_back(char(v));
    }
    return bytes;
}

// The first word and the rest of the line after one space.
std::pair<std::string, std::string> split_word(const std::string& line) {
    // Splits only at the first space, so "a  b" gives "a" and " b".
    auto space = line.find(' ');
    if (space == std::string::npos) return {line, ""};
    return {line.substr(0, space), line.substr(space + 1)};
}

Error bad(const std::string& line, const std::string& why) { return Error("bad step \"" + line + "\": " + why); }

}  // namespace

Result<Step> read_step(const std::string& line) {
    auto [word, rest] = split_word(line);
    // The log copy is cut to 120 characters; kind starts as Wait and each accepted branch
    // overwrites it.
    Step step{StepKind::Wait, "", 0, line.substr(0, 120)};
    if (word == "auth") {
        if (rest == "right") step.kind = StepKind::AuthRight;
        else if (rest == "wrong") step.kind = StepKind::AuthWrong;
        else if (rest == "none") step.kind = StepKind::AuthNone;
        else return bad(line, "auth takes right, wrong or none");
        return step;
    }
    if (word == "control-raw" || word == "files-raw") {
        step.kind = word == "control-raw" ? StepKind::ControlText : StepKind::FilesText;
        step.payload = rest;
        return step;
    }
    // Both words decode hex in the same way; control-hex still sends the result as a text message.
    if (word == "control-hex" || word == "control-bin") {
        auto bytes = from_hex(rest);
        if (!bytes) return bad(line, "not hexadecimal");
        step.kind = word == "control-hex" ? StepKind::ControlText : StepKind::ControlBinary;
        step.payload = std::move(*bytes);
        return step;
    }
    if (word == "control-fill") {
        auto [size_text, text] = split_word(rest);
        auto size = number(size_text);
        auto hole = text.find('#');
        // The "#" is one byte of the text that gets replaced, so the filler is n minus the other
        // bytes: "10 ab#c" gives "ab", seven "x" and "c". An n below text.size()-1 is rejected, so
        // the subtraction cannot wrap.
        if (!size || hole == std::string::npos || *size < text.size() - 1) return bad(line, "wants <n> <text with #>");
        step.kind = StepKind::ControlText;
        step.payload = text.substr(0, hole) + std::string(*size - (text.size() - 1), 'x') + text.substr(hole + 1);
        return step;
    }
    if (word == "files-data") {
        auto size = number(rest);
        if (!size) return bad(line, "wants a byte count");
        step.kind = StepKind::FilesBinary;
        // The content is n copies of 'd'; only its length carries meaning.
        step.payload = std::string(*size, 'd');
        return step;
    }
    if (word == "wait") {
        auto ms = number(rest);
        if (!ms) return bad(line, "wants milliseconds");
        step.kind = StepKind::Wait;
        step.number = *ms;
        return step;
    }
    if (word == "expect") {
        step.kind = StepKind::Expect;
        // The 20000 ms default applies when the first word is not a number or no pattern follows
        // it; the whole rest is then the pattern, so "expect 42" waits 20 s for "42".
        step.number = 20000;
        auto [first, pattern] = split_word(rest);
        if (auto ms = number(first); ms && !pattern.empty()) {
            step.number = *ms;
            step.payload = pattern;
        } else {
            step.payload = rest;
        }
        if (step.payload.empty()) return bad(line, "wants a pattern");
        return step;
    }
    // frames and bye take no argument; with trailing text they fall through to "unknown step".
    if (word == "frames" && rest.empty()) {
        step.kind = StepKind::Frames;
        return step;
    }
    if (word == "bye" && rest.empty()) {
        step.kind = StepKind::Bye;
        return step;
    }
    return bad(line, "unknown step");
}

Result<std::vector<Step>> read_script(const std::string& text) {
    std::vector<Step> steps;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline keeps the CR of CRLF text, so it is removed before the blank-line and comment
        // checks.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        auto step = read_step(line);
        if (!step) return step.error();
        steps.push_back(std::move(*step));
    }
    return steps;
}

}  // namespace nelvora::hostile

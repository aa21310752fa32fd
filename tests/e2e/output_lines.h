#pragma once
// Helpers for the lines a process printed.

#include <string>
#include <vector>

namespace nelvora::e2e {

// The lines as one text, for a failure message.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

inline std::vector<std::string> starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

}  // namespace nelvora::e2e

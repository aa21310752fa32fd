/*
 * Splits a session description at each newline and hands each line to a rewriter that replaces the
 * value of an "a=fingerprint:sha-256 " line with the given text, keeping every other byte. A
 * newline is added back only where the input had one, so a description with or without a final
 * newline keeps its shape.
 */
#include "support/dtls_relay_sdp.h"

#include <cctype>

namespace nelvora::testsupport {

namespace {

constexpr std::string_view attribute = "a=fingerprint:";
constexpr std::string_view hash = "sha-256 ";

// Only the text side is lowered, so the prefix must already be lowercase; "SHA-256 " in a
// description still matches "sha-256 ".
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// The line with its value replaced when it is a SHA-256 fingerprint line, else unchanged.
std::string rewrite_line(std::string_view line, std::string_view fp) {
    // Spaces or tabs before the attribute are allowed and kept in the output; a line that is all
    // blank comes back unchanged.
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::string(line);
    std::string_view rest = line.substr(start);
    if (!rest.starts_with(attribute) || !starts_with_nocase(rest.substr(attribute.size()), hash)) {
        return std::string(line);
    }
    // Everything up to and including the hash name and its following space is kept; the old value
    // after it is dropped.
    const std::size_t value = start + attribute.size() + hash.size();
    // Splitting at "\n" leaves the "\r" of a CRLF ending on the line, so it is put back after the
    // new value.
    const bool cr = line.ends_with('\r');
    std::string out(line.substr(0, value));
    out += fp;
    if (cr) out += '\r';
    return out;
}

}  // namespace

std::string with_fingerprint(std::string_view sdp, std::string_view fp) {
    std::string out;
    out.reserve(sdp.size());
    std::size_t at = 0;
    while (at < sdp.size()) {
        std::size_t nl = sdp.find('\n', at);
        std::size_t end = nl == std::string_view::npos ? sdp.size() : nl;
        out += rewrite_line(sdp.substr(at, end - at), fp);
        // The last piece has no newline after it, so none is added; for "a\n" the loop writes "a"
        // and "\n", then stops because at reaches the size.
        if (nl == std::string_view::npos) break;
        out += '\n';
        at = nl + 1;
    }
    return out;
}

}  // namespace nelvora::testsupport

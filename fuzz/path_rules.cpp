// Inbox path rules against a direct statement of them: accepted parts join back to the path,
// and a path is refused exactly when a rule is broken.
#include <string>
#include <vector>

#include "files/path_rules.h"
#include "fuzz_check.h"

using namespace nelvora;

namespace {

bool part_ok(std::string_view p) {
    if (p.empty() || p == "." || p == ".." || p.size() > max_part_bytes) return false;
    for (char c : p) {
        if (c == '\0' || c == '\\' || c == ':') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    std::string_view path = fuzz_text(data, size);
    std::vector<std::string_view> split;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        split.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    bool should_accept = split.size() <= max_path_parts;
    for (auto p : split) should_accept = should_accept && part_ok(p);

    auto parts = safe_path_parts(path);
    FUZZ_CHECK(parts.has_value() == should_accept);
    if (!parts) return 0;
    FUZZ_CHECK(parts->size() == split.size());
    std::string joined;
    for (std::size_t i = 0; i < parts->size(); ++i) {
        if (i) joined += '/';
        joined += (*parts)[i];
    }
    FUZZ_CHECK(joined == path);
    return 0;
}

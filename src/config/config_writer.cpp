/*
 * Builds the settings text by hand: render_config loops over CONFIG_KEYS, and write_value emits
 * each field's JSON value by its number. The two stay in step only while both follow the field
 * order; strings go through json::write_string.
 */
#include "config/config_writer.h"

#include "protocol/json.h"

namespace nelvora {

namespace {

void write_optional(std::string& out, const std::optional<std::string>& value) {
    if (value) {
        json::write_string(out, *value);
    } else {
        out += "null";
    }
}

// For example, two IDs give "[", then each quoted ID on its own four-blank line with a comma after
// all but the last, then two blanks and "]".
void write_recent(std::string& out, const std::vector<std::string>& recent) {
    if (recent.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < recent.size(); ++i) {
        out += "    ";
        json::write_string(out, recent[i]);
        if (i + 1 < recent.size()) out += ',';
        out += '\n';
    }
    out += "  ]";
}

void write_value(std::string& out, std::size_t field, const Config& c) {
    switch (field) {
        case 0: json::write_string(out, c.server); break;
        case 1: json::write_string(out, c.server_auto); break;
        case 2: json::write_string(out, c.device_key); break;
        case 3: json::write_string(out, c.salt); break;
        case 4: write_optional(out, c.permanent_k1); break;
        case 5: out += c.ask_before_allow ? "true" : "false"; break;
        case 6: write_optional(out, c.portal_token); break;
        case 7: write_recent(out, c.recent); break;
        // Plain decimal, which to_u32 in the reader reads back.
        case 8: out += std::to_string(c.bitrate_kbps); break;
        case 9: out += std::to_string(c.max_fps); break;
        case 10: write_optional(out, c.capture_pipeline); break;
    }
}

}  // namespace

std::string render_config(const Config& config) {
    std::string out = "{\n";
    for (std::size_t i = 0; i < CONFIG_KEYS.size(); ++i) {
        out += "  ";
        json::write_string(out, CONFIG_KEYS[i]);
        out += ": ";
        write_value(out, i, config);
        // A comma after every key but the last keeps the object valid JSON.
        out += i + 1 < CONFIG_KEYS.size() ? ",\n" : "\n";
    }
    out += '}';
    return out;
}

}  // namespace nelvora

/*
 * Hands out identifiers from a caller-supplied random source: device IDs as nine-digit decimals
 * and session IDs as sixteen hex digits. DeviceIds keeps a key-to-ID map plus the set of IDs in
 * use, so a new key never gets an ID another key holds. load fills both from a JSON object file,
 * and id_for rewrites the whole file after each new ID.
 */
#include "support/signal_server_ids.h"

#include <cstdio>
#include <system_error>

#include "os/private_file.h"
#include "os/read_file.h"
#include "protocol/json.h"

namespace nelvora::testsupport {

std::string draw_device_id(const RandomFill& random) {
    std::uint8_t bytes[8];
    random(bytes, sizeof bytes);
    // The eight bytes are read big-endian; the remainder by 900000000 plus 100000000 falls in
    // 100000000..999999999, so v = 7 gives "100000007" and v = 900000000 wraps to "100000000".
    std::uint64_t v = 0;
    for (auto b : bytes) v = (v << 8) | b;
    return std::to_string(100000000 + v % 900000000);
}

std::string draw_session_id(const RandomFill& random) {
    static constexpr char hex[] = "0123456789abcdef";
    std::uint8_t bytes[8];
    random(bytes, sizeof bytes);
    std::string out;
    for (auto b : bytes) {
        // High nibble first, so the byte 0x0a becomes "0a".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
    return out;
}

Result<DeviceIds> DeviceIds::load(std::filesystem::path path) {
    DeviceIds ids;
    ids.path_ = std::move(path);
    if (ids.path_.empty()) return ids;
    std::error_code ec;
    if (!std::filesystem::exists(ids.path_, ec)) return ids;

    const std::string where = "ids file " + ids.path_.string();
    auto bytes = os::read_file(ids.path_);
    if (!bytes) return bytes.error().context(where);
    auto root = json::parse(*bytes);
    if (!root) return root.error().context(where);
    if (root->kind != json::Value::Kind::Object) return Error(where + ": not an object");
    for (const auto& m : root->members) {
        auto id = json::to_string(m.value);
        if (!id) return id.error().context(where);
        // A repeated key or an ID shared by two keys rejects the whole file rather than keeping
        // one of the entries.
        if (ids.by_key_.count(m.key)) return Error(where + ": a key occurs twice");
        if (!ids.taken_.insert(*id).second) return Error(where + ": ID " + *id + " given to two keys");
        ids.by_key_.emplace(m.key, std::move(*id));
    }
    return ids;
}

std::string DeviceIds::id_for(const std::string& key, const RandomFill& random) {
    // A known key returns here without consuming any random bytes.
    if (auto it = by_key_.find(key); it != by_key_.end()) return it->second;
    std::string id;
    // With draws 7, 7, 8 the first new key gets 100000007; the second draws 7 again, finds it
    // taken and settles on 100000008.
    do {
        id = draw_device_id(random);
    } while (taken_.count(id));
    taken_.insert(id);
    by_key_.emplace(key, id);
    // The ID is handed out either way; a lost save only costs stability across a restart.
    if (auto st = save(); !st) std::fprintf(stderr, "signal server: %s\n", st.error().display().c_str());
    return id;
}

Status DeviceIds::save() const {
    if (path_.empty()) return ok_status();
    std::string out = "{";
    bool first = true;
    // std::map iterates in key order, so the file lists keys sorted, whatever order they were
    // added in.
    for (const auto& [key, id] : by_key_) {
        if (!first) out.push_back(',');
        first = false;
        json::write_key(out, key);
        json::write_string(out, id);
    }
    out.append("}\n");
    // Written aside and renamed, so a server stopped mid-write leaves the old map intact.
    std::filesystem::path tmp = path_;
    tmp += ".tmp";
    if (auto st = os::write_private_file(tmp, out); !st) return std::move(st).context("saving ids");
    return std::move(os::replace_file(tmp, path_)).context("saving ids");
}

}  // namespace nelvora::testsupport

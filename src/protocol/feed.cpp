#include "protocol/feed.h"

#include "protocol/json.h"
#include "protocol/record_reader.h"

namespace nelvora::protocol {

namespace {

using json::Value;

Status read_asset(const ReadContext& ctx, const Value& v, std::optional<Asset>& out) {
    if (v.kind == Value::Kind::Null) return ok_status();  // null means none
    if (Status s = expect_object(ctx, v, "struct Asset"); !s) return s;
    static constexpr FieldSpec fields[] = {{"url"}, {"sha256"}};
    Asset asset;
    Status s = read_fields(ctx, v, fields, [&](std::size_t i, const Value& f) {
        return i == 0 ? read_field(ctx, f, asset.url) : read_field(ctx, f, asset.sha256);
    });
    if (!s) return s;
    out = std::move(asset);
    return ok_status();
}

}  // namespace

Result<Feed> read_feed(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed) return parsed.error();
    const Value& v = *parsed;
    ReadContext ctx(body);
    if (Status s = expect_object(ctx, v, "struct Feed"); !s) return s.error();
    static constexpr FieldSpec fields[] = {{"version"}, {"server", false}, {"linux", false}, {"windows", false}};
    Feed feed;
    Status s = read_fields(ctx, v, fields, [&](std::size_t i, const Value& f) {
        switch (i) {
            case 0: return read_field(ctx, f, feed.version);
            case 1: return read_field(ctx, f, feed.server);
            case 2: return read_asset(ctx, f, feed.linux);
            default: return read_asset(ctx, f, feed.windows);
        }
    });
    if (!s) return s.error();
    return feed;
}

}  // namespace nelvora::protocol

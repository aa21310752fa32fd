/*
 * Reads an update feed from a response body in two stages: json::parse checks the whole text
 * against the strict JSON rules, then read_object fills a Feed through the RecordForm tables
 * below, which pair JSON keys with members. version, url and sha256 use field; server, linux and
 * windows use optional_field.
 */
#include "protocol/feed.h"

#include "protocol/record_reader.h"

namespace nelvora::protocol {

template <>
struct RecordForm<Feed> {
    static constexpr std::string_view expected = "struct Feed";
    static constexpr std::tuple fields{field("version", &Feed::version), optional_field("server", &Feed::server),
                                       optional_field("linux", &Feed::linux),
                                       optional_field("windows", &Feed::windows)};
};

template <>
struct RecordForm<Asset> {
    static constexpr std::string_view expected = "struct Asset";
    static constexpr std::tuple fields{field("url", &Asset::url), field("sha256", &Asset::sha256)};
};

// For the optional assets: the field walk finds it beside the record's other readers.
Status read_field(const ReadContext& ctx, const json::Value& v, Asset& out) { return read_object(ctx, v, out); }

Result<Feed> read_feed(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed) return parsed.error();
    ReadContext ctx(body);
    Feed feed;
    // On a record error the partly filled feed is dropped.
    if (Status s = read_object(ctx, *parsed, feed); !s) return s.error();
    return feed;
}

}  // namespace nelvora::protocol

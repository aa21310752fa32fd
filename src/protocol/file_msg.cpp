#include "protocol/file_msg.h"

#include "protocol/json.h"
#include "protocol/record_reader.h"

namespace nelvora::protocol {

namespace {

using json::Value;

struct Writer {
    std::string& out;

    void operator()(const file_msg::File& m) const {
        out.append("{\"t\":\"file\",\"path\":");
        json::write_string(out, m.path);
        out.append(",\"size\":");
        json::write_uint(out, m.size);
    }
    void operator()(const file_msg::End&) const { out.append("{\"t\":\"end\""); }
    void operator()(const file_msg::Dir& m) const {
        out.append("{\"t\":\"dir\",\"path\":");
        json::write_string(out, m.path);
    }
    void operator()(const file_msg::Done&) const { out.append("{\"t\":\"done\""); }
    void operator()(const file_msg::Saved& m) const {
        out.append("{\"t\":\"saved\",\"dir\":");
        json::write_string(out, m.dir);
        out.append(",\"files\":");
        json::write_uint(out, m.files);
    }
    void operator()(const file_msg::Error& m) const {
        out.append("{\"t\":\"error\",\"msg\":");
        json::write_string(out, m.msg);
    }
};

constexpr std::string_view tag_names[] = {"file", "end", "dir", "done", "saved", "error"};
constexpr std::string_view tag_key = "t";

template <class T, std::size_t N, class Bind>
Result<FileMsg> read_variant(const ReadContext& ctx, const Value& v, const FieldSpec (&fields)[N], T& out,
                             Bind bind) {
    Status s = read_fields(ctx, v, fields, bind, tag_key);
    if (!s) return s.error();
    return FileMsg(std::move(out));
}

// A variant with the one text field `key`.
template <class T>
Result<FileMsg> read_one_text(const ReadContext& ctx, const Value& v, std::string_view key, std::string T::*text) {
    const FieldSpec fields[] = {{key}};
    T m;
    return read_variant(ctx, v, fields, m,
                        [&](std::size_t, const Value& f) { return read_field(ctx, f, m.*text); });
}

}  // namespace

void write_file_msg(const FileMsg& msg, std::string& out) {
    std::visit(Writer{out}, msg);
    out.push_back('}');
}

Result<FileMsg> read_file_msg(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return parsed.error();
    const Value& v = *parsed;
    ReadContext ctx(text);
    auto tag = read_tag(ctx, v, tag_key, tag_names, "internally tagged enum FileMsg");
    if (!tag) return tag.error();
    switch (*tag) {
        case 0: {
            static constexpr FieldSpec fields[] = {{"path"}, {"size"}};
            file_msg::File m;
            return read_variant(ctx, v, fields, m, [&](std::size_t i, const Value& f) {
                return i == 0 ? read_field(ctx, f, m.path) : read_field(ctx, f, m.size);
            });
        }
        case 1: return FileMsg(file_msg::End{});  // every other member is skipped
        case 2: return read_one_text(ctx, v, "path", &file_msg::Dir::path);
        case 3: return FileMsg(file_msg::Done{});
        case 4: {
            static constexpr FieldSpec fields[] = {{"dir"}, {"files"}};
            file_msg::Saved m;
            return read_variant(ctx, v, fields, m, [&](std::size_t i, const Value& f) {
                return i == 0 ? read_field(ctx, f, m.dir) : read_field(ctx, f, m.files);
            });
        }
        default: return read_one_text(ctx, v, "msg", &file_msg::Error::msg);
    }
}

}  // namespace nelvora::protocol

// What a record's form guarantees to the readers and writers derived from it: a form that left
// out a member, named one twice or reused a key is refused, and an optional member reads back
// as what the writer left out, whatever its initializer.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "protocol/file_msg.h"
#include "protocol/peer_msg.h"
#include "protocol/record_form.h"
#include "protocol/record_reader.h"
#include "protocol/record_writer.h"
#include "protocol/server_msg.h"

namespace nelvora::protocol {
namespace {

struct Entry {
    std::string name;
    std::optional<std::string> note;
    std::uint32_t count = 0;
};

// A member that reads as true when its key is missing, while the writer leaves out false.
struct Switch {
    bool on = true;
};

struct Ping {};
struct Pong {};
struct Echo : std::variant<Ping, Pong> {
    using variant::variant;
};

}  // namespace

template <>
struct RecordForm<Switch> {
    static constexpr std::string_view expected = "struct Switch";
    static constexpr std::tuple fields{optional_field("on", &Switch::on)};
};

// Both alternatives claim the same tag value.
template <>
struct RecordForm<Ping> {
    static constexpr std::string_view tag = "p";
};
template <>
struct RecordForm<Pong> {
    static constexpr std::string_view tag = "p";
};

namespace {

TEST(RecordForm, AFormNamesEachMemberOnceUnderItsOwnKey) {
    constexpr bool whole = describes_each_member_once<Entry>(
        std::tuple{field("name", &Entry::name), optional_field("note", &Entry::note), field("count", &Entry::count)});
    constexpr bool member_left_out =
        describes_each_member_once<Entry>(std::tuple{field("name", &Entry::name), optional_field("note", &Entry::note)});
    constexpr bool member_twice = describes_each_member_once<Entry>(
        std::tuple{field("name", &Entry::name), field("alias", &Entry::name), field("count", &Entry::count)});
    constexpr bool key_twice = describes_each_member_once<Entry>(
        std::tuple{field("name", &Entry::name), optional_field("name", &Entry::note), field("count", &Entry::count)});
    EXPECT_TRUE(whole);
    EXPECT_FALSE(member_left_out);
    EXPECT_FALSE(member_twice);
    EXPECT_FALSE(key_twice);
}

TEST(RecordForm, AMissingOptionalFieldReadsAsWhatTheWriterLeftOut) {
    std::string text;
    write_object(text, Switch{false});
    EXPECT_EQ(text, "{}");
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.ok());
    Switch back;  // starts out on
    ASSERT_TRUE(read_object(ReadContext(text), *parsed, back).ok());
    EXPECT_FALSE(back.on);
}

TEST(RecordForm, MembersAreCountedThroughNestedRecordsAndOptionals) {
    // SignalData is itself an aggregate: counting must not spread into it.
    EXPECT_EQ(member_count<server_msg::Signal>(), 2u);
    EXPECT_EQ(member_count<server_msg::Registered>(), 2u);
    EXPECT_EQ(member_count<IceServer>(), 3u);
    EXPECT_EQ(member_count<PeerMsg::Result>(), 5u);
    EXPECT_EQ(member_count<FileMsg::End>(), 0u);
}

TEST(RecordForm, AlternativesOfAUnionNeedTheirOwnTags) {
    EXPECT_FALSE(tags_differ<Echo>());
    EXPECT_EQ(tag_names<Echo>.size(), 2u);
}

}  // namespace
}  // namespace nelvora::protocol

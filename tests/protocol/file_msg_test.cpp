// File-channel messages.

#include <gtest/gtest.h>

#include "protocol/file_msg.h"

namespace nelvora::protocol {
namespace {

std::string write(const FileMsg& m) {
    std::string out;
    write_file_msg(m, out);
    return out;
}

struct WriteCase {
    const char* name;
    FileMsg msg;
    const char* text;
};

class FileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(FileWrite, ByteForByteAndReadsBack) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(write(c.msg), c.text);
    auto back = read_file_msg(c.text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(*back == c.msg);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, FileWrite,
    testing::Values(
        WriteCase{"file", FileMsg::File{"photos/a.jpg", 1234}, R"({"t":"file","path":"photos/a.jpg","size":1234})"},
        WriteCase{"file_max", FileMsg::File{"x", 18446744073709551615u},
                  R"({"t":"file","path":"x","size":18446744073709551615})"},
        WriteCase{"end", FileMsg::End{}, R"({"t":"end"})"},
        WriteCase{"dir", FileMsg::Dir{"photos/empty"}, R"({"t":"dir","path":"photos/empty"})"},
        WriteCase{"done", FileMsg::Done{}, R"({"t":"done"})"},
        WriteCase{"saved", FileMsg::Saved{"/home/u/Downloads", 3}, R"({"t":"saved","dir":"/home/u/Downloads","files":3})"},
        WriteCase{"error", FileMsg::Error{"unsafe path refused: ../x"}, R"({"t":"error","msg":"unsafe path refused: ../x"})"},
        WriteCase{"escaped_path", FileMsg::Dir{"a\"b\\c\nd"}, R"({"t":"dir","path":"a\"b\\c\nd"})"},
        WriteCase{"utf8_path", FileMsg::Dir{"\xC3\xA9t\xC3\xA9/\xE6\x97\xA5"}, "{\"t\":\"dir\",\"path\":\"\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\"}"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(FileRead, EndAndDoneSkipEverything) {
    auto e = read_file_msg(R"({"path":5,"t":"end","size":"x","t2":[{}]})");
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(std::holds_alternative<FileMsg::End>(*e));
    auto d = read_file_msg(R"({"t":"done","files":null})");
    ASSERT_TRUE(d.ok());
    EXPECT_TRUE(std::holds_alternative<FileMsg::Done>(*d));
}

TEST(FileRead, TagAfterFields) {
    auto r = read_file_msg(R"({"path":"a","size":7,"t":"file"})");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r == FileMsg(FileMsg::File{"a", 7}));
}

TEST(FileRead, OtherVariantKeysSkipped) {
    auto r = read_file_msg(R"({"t":"saved","dir":"d","files":0,"msg":5,"path":null})");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r == FileMsg(FileMsg::Saved{"d", 0}));
}

struct Invalid {
    const char* name;
    const char* text;
};

class FileInvalid : public testing::TestWithParam<Invalid> {};

TEST_P(FileInvalid, IsRejected) { EXPECT_FALSE(read_file_msg(GetParam().text).ok()) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, FileInvalid,
    testing::Values(Invalid{"file_no_size", R"({"t":"file","path":"a"})"},
                    Invalid{"file_no_path", R"({"t":"file","size":1})"},
                    Invalid{"saved_no_files", R"({"t":"saved","dir":"d"})"},
                    Invalid{"error_msg_null", R"({"t":"error","msg":null})"},
                    Invalid{"dir_path_null", R"({"t":"dir","path":null})"},
                    Invalid{"size_too_big", R"({"t":"file","path":"a","size":18446744073709551616})"},
                    Invalid{"size_negative", R"({"t":"file","path":"a","size":-1})"},
                    Invalid{"size_float", R"({"t":"file","path":"a","size":10.0})"},
                    Invalid{"size_string", R"({"t":"file","path":"a","size":"10"})"},
                    Invalid{"files_too_big", R"({"t":"saved","dir":"d","files":4294967296})"},
                    Invalid{"path_twice", R"({"t":"dir","path":"a","path":"a"})"},
                    Invalid{"tag_File", R"({"t":"File","path":"a","size":1})"},
                    Invalid{"tag_unknown", R"({"t":"chunk"})"},
                    Invalid{"tag_twice", R"({"t":"end","t":"end"})"},
                    Invalid{"tag_missing", R"({"path":"a","size":1})"},
                    Invalid{"array_form", R"(["end"])"},
                    Invalid{"null", "null"}),
    [](const testing::TestParamInfo<Invalid>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora::protocol

// File-channel messages.

#include <gtest/gtest.h>

#include "protocol/file_msg.h"

namespace nelvora::protocol {
namespace {

// Wraps write_file_msg, which appends to a caller buffer, so that each case compares a fresh
// string holding exactly one message.
std::string write(const FileMsg& m) {
    std::string out;
    write_file_msg(m, out);
    return out;
}

// One table row: name becomes the gtest case name, msg is the value to write, and text is the
// exact output expected, which must also read back equal to msg.
struct FileWriteCase {
    const char* name;
    FileMsg msg;
    const char* text;
};

class FileWrite : public testing::TestWithParam<FileWriteCase> {};

// Checks both directions for every row. Writing must give the text byte for byte, with t first and
// then the variant's fields. Reading that text must give a value equal to the original, so a
// change to either side alone breaks the test.
TEST_P(FileWrite, ByteForByteAndReadsBack) {
    const FileWriteCase& c = GetParam();
    EXPECT_EQ(write(c.msg), c.text);
    auto back = read_file_msg(c.text);
    // The ASSERT stops before the result is dereferenced, and the streamed text shows the reader's
    // error.
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(*back == c.msg);
}

// file_max uses the largest uint64, 18446744073709551615, so size travels as a full 64-bit
// unsigned integer. escaped_path shows that quote, backslash and newline get JSON escapes.
// utf8_path shows that non-ASCII bytes are written unchanged.
INSTANTIATE_TEST_SUITE_P(
    Variants, FileWrite,
    testing::Values(
        FileWriteCase{"file", FileMsg::File{"photos/a.jpg", 1234}, R"({"t":"file","path":"photos/a.jpg","size":1234})"},
        FileWriteCase{"file_max", FileMsg::File{"x", 18446744073709551615u},
                  R"({"t":"file","path":"x","size":18446744073709551615})"},
        FileWriteCase{"end", FileMsg::End{}, R"({"t":"end"})"},
        FileWriteCase{"dir", FileMsg::Dir{"photos/empty"}, R"({"t":"dir","path":"photos/empty"})"},
        FileWriteCase{"done", FileMsg::Done{}, R"({"t":"done"})"},
        FileWriteCase{"saved", FileMsg::Saved{"/home/u/Downloads", 3}, R"({"t":"saved","dir":"/home/u/Downloads","files":3})"},
        FileWriteCase{"error", FileMsg::Error{"unsafe path refused: ../x"}, R"({"t":"error","msg":"unsafe path refused: ../x"})"},
        FileWriteCase{"escaped_path", FileMsg::Dir{"a\"b\\c\nd"}, R"({"t":"dir","path":"a\"b\\c\nd"})"},
        FileWriteCase{"utf8_path", FileMsg::Dir{"\xC3\xA9t\xC3\xA9/\xE6\x97\xA5"}, "{\"t\":\"dir\",\"path\":\"\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\"}"}),
    [](const testing::TestParamInfo<FileWriteCase>& info) { return std::string(info.param.name); });

// For end and done the reader accepts other keys of any type, even a numeric path, a string size
// or nested arrays, as long as t names a variant that has no fields.
TEST(FileRead, EndAndDoneSkipEverything) {
    auto e = read_file_msg(R"({"path":5,"t":"end","size":"x","t2":[{}]})");
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(std::holds_alternative<FileMsg::End>(*e));
    auto d = read_file_msg(R"({"t":"done","files":null})");
    ASSERT_TRUE(d.ok());
    EXPECT_TRUE(std::holds_alternative<FileMsg::Done>(*d));
}

// The tag need not come first: the reader finds t after path and size have already gone by and
// still builds a File.
TEST(FileRead, TagAfterFields) {
    auto r = read_file_msg(R"({"path":"a","size":7,"t":"file"})");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r == FileMsg(FileMsg::File{"a", 7}));
}

// Under saved, keys that belong to other variants (msg, path) are skipped even when they are null
// or of the wrong type, and files of 0 is kept as a real value.
TEST(FileRead, OtherVariantKeysSkipped) {
    auto r = read_file_msg(R"({"t":"saved","dir":"d","files":0,"msg":5,"path":null})");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r == FileMsg(FileMsg::Saved{"d", 0}));
}

// A row holding only input text; the name serves as the case name and as the failure message.
struct FileInvalidCase {
    const char* name;
    const char* text;
};

class FileInvalid : public testing::TestWithParam<FileInvalidCase> {};

// Only failure is checked, not which error is reported.
TEST_P(FileInvalid, IsRejected) { EXPECT_FALSE(read_file_msg(GetParam().text).ok()) << GetParam().name; }

// Every field of the chosen variant is required and non-null. size must be an unsigned 64-bit
// integer, so one past the maximum, -1, 10.0 and "10" all fail. files must fit in 32 bits, so
// 4294967296 fails. A repeated known key or tag fails, the tag is case-sensitive and required, and
// only an object form is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileInvalid,
    testing::Values(FileInvalidCase{"file_no_size", R"({"t":"file","path":"a"})"},
                    FileInvalidCase{"file_no_path", R"({"t":"file","size":1})"},
                    FileInvalidCase{"saved_no_files", R"({"t":"saved","dir":"d"})"},
                    FileInvalidCase{"error_msg_null", R"({"t":"error","msg":null})"},
                    FileInvalidCase{"dir_path_null", R"({"t":"dir","path":null})"},
                    FileInvalidCase{"size_too_big", R"({"t":"file","path":"a","size":18446744073709551616})"},
                    FileInvalidCase{"size_negative", R"({"t":"file","path":"a","size":-1})"},
                    FileInvalidCase{"size_float", R"({"t":"file","path":"a","size":10.0})"},
                    FileInvalidCase{"size_string", R"({"t":"file","path":"a","size":"10"})"},
                    FileInvalidCase{"files_too_big", R"({"t":"saved","dir":"d","files":4294967296})"},
                    FileInvalidCase{"path_twice", R"({"t":"dir","path":"a","path":"a"})"},
                    FileInvalidCase{"tag_File", R"({"t":"File","path":"a","size":1})"},
                    FileInvalidCase{"tag_unknown", R"({"t":"chunk"})"},
                    FileInvalidCase{"tag_twice", R"({"t":"end","t":"end"})"},
                    FileInvalidCase{"tag_missing", R"({"path":"a","size":1})"},
                    FileInvalidCase{"array_form", R"(["end"])"},
                    FileInvalidCase{"null", "null"}),
    [](const testing::TestParamInfo<FileInvalidCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvora::protocol

#include "platform/text_keysyms.h"

#include <gtest/gtest.h>

using namespace nelvora::platform;
using Syms = std::vector<std::uint32_t>;

TEST(TextKeysyms, OneKeysymPerTypedCharacter) {
    const std::pair<std::string, Syms> cases[] = {
        {"", {}},
        {"aZ ~", {'a', 'Z', ' ', '~'}},
        {"\xC3\xA4\xC3\xBF", {0xE4, 0xFF}},                           // Latin-1 is its own keysym
        {"\xE2\x82\xAC", {0x010020AC}},                               // euro sign
        {"\xF0\x9F\x98\x80", {0x0101F600}},                           // one keysym, not two surrogates
        {"a\nb\r\nc\rd\t", {'a', 0xFF0D, 'b', 0xFF0D, 'c', 0xFF0D, 'd', 0xFF09}},
        {std::string("x\0\x1B\x7F\xC2\x85y", 7), {'x', 'y'}},         // other controls, C1 included
        {"a\xFF" "b\xC3" "c\xED\xA0\x80" "d\xC0\xAF" "e", {'a', 'b', 'c', 'd', 'e'}},  // not UTF-8
    };
    for (const auto& [text, syms] : cases) EXPECT_EQ(keysyms_for_text(text), syms) << text;
}

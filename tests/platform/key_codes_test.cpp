/*
 * Checks the key table and the two lookups built on it. The table must hold 104 distinct names and
 * 104 distinct numbers, with the first 83 numbered 1 to 83 in table order. scan_code_for gives
 * each name a plain scan code, an extended scan code or Unknown, and x_keycode_for gives its X
 * keycode or none. Names must match exactly, so lowercase, a trailing space or an empty name is
 * unknown. The last test ties the two together: each plain scan code must equal the key's table
 * number.
 */
#include "platform/key_codes.h"
#include "platform/x11_desktop.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

using namespace nelvora::platform;

TEST(KeyCodes, HasEveryKeyOnceWithNumbersRunningAsListed) {
    std::set<std::string_view> names;
    std::set<std::uint32_t> numbers;
    // Sets drop repeats, so each set's size is the count of distinct names or numbers.
    for (const auto& key : KEY_CODES) {
        names.insert(key.name);
        numbers.insert(key.number);
    }
    EXPECT_EQ(names.size(), 104u);
    EXPECT_EQ(numbers.size(), 104u);
    // The first 83 keys take 1..83 in table order.
    for (std::size_t i = 0; i < 83; ++i) EXPECT_EQ(KEY_CODES[i].number, i + 1) << KEY_CODES[i].name;
    EXPECT_EQ(KEY_CODES.front().name, "Escape");
    EXPECT_EQ(KEY_CODES[82].name, "NumpadDecimal");
    EXPECT_EQ(KEY_CODES.back().name, "ContextMenu");
}

// One expected row: a key name, the scan code it must map to, and its X keycode, which is empty
// for keys the lookups do not know.
struct KeyCase {
    const char* name;
    ScanCode scan;
    std::optional<unsigned> x_keycode;
};

class KeyLookup : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyLookup, GivesScanCodeAndXKeycode) {
    const auto& c = GetParam();
    EXPECT_EQ(scan_code_for(c.name), c.scan) << c.name;
    EXPECT_EQ(x_keycode_for(c.name), c.x_keycode) << c.name;
}

// For plain keys here the X keycode is the scan code plus 8: Escape 0x01 gives 9 and KeyA 0x1E
// (30) gives 38. ArrowUp is extended 0x48, the same byte as plain Numpad8, yet it has its own X
// keycode, 111.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyLookup,
    ::testing::Values(KeyCase{"Escape", ScanCode::Plain{0x01}, 9u}, KeyCase{"Digit0", ScanCode::Plain{0x0B}, 19u},
                    KeyCase{"KeyQ", ScanCode::Plain{0x10}, 24u}, KeyCase{"KeyA", ScanCode::Plain{0x1E}, 38u},
                    KeyCase{"KeyZ", ScanCode::Plain{0x2C}, 52u}, KeyCase{"Space", ScanCode::Plain{0x39}, 65u},
                    KeyCase{"F10", ScanCode::Plain{0x44}, 76u}, KeyCase{"Numpad8", ScanCode::Plain{0x48}, 80u},
                    KeyCase{"NumpadDecimal", ScanCode::Plain{0x53}, 91u},
                    KeyCase{"IntlBackslash", ScanCode::Plain{0x56}, 94u}, KeyCase{"F12", ScanCode::Plain{0x58}, 96u},
                    KeyCase{"NumpadEnter", ScanCode::Extended{0x1C}, 104u},
                    KeyCase{"AltRight", ScanCode::Extended{0x38}, 108u},
                    KeyCase{"Home", ScanCode::Extended{0x47}, 110u},
                    KeyCase{"ArrowUp", ScanCode::Extended{0x48}, 111u},
                    KeyCase{"Delete", ScanCode::Extended{0x53}, 119u},
                    KeyCase{"ContextMenu", ScanCode::Extended{0x5D}, 135u},
                    KeyCase{"Pause", ScanCode::Unknown{}, std::nullopt},
                    KeyCase{"F13", ScanCode::Unknown{}, std::nullopt},
                    KeyCase{"keya", ScanCode::Unknown{}, std::nullopt},
                    KeyCase{"KeyA ", ScanCode::Unknown{}, std::nullopt},
                    KeyCase{"", ScanCode::Unknown{}, std::nullopt}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
        // gtest names allow only letters, digits and underscores, so every other character becomes
        // '_'. The index prefix keeps names like "" and "KeyA " non-empty and distinct. The cast
        // to unsigned char keeps std::isalnum defined for bytes above 0x7F.
        std::string name = std::to_string(info.index) + "_";
        for (char c : std::string_view(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(KeyCodes, EveryExtendedKeyHasItsOwnScanCode) {
    std::set<std::uint16_t> extended;
    int plain = 0;
    // A plain key's scan code must equal its table number, including keys past 83 such as
    // IntlBackslash (0x56 = 86). Extended codes go into a set, and its size of 18 shows that no
    // two extended keys share a code; 86 + 18 accounts for all 104 keys.
    for (const auto& key : KEY_CODES) {
        auto scan = scan_code_for(key.name);
        if (auto* e = std::get_if<ScanCode::Extended>(&scan)) {
            extended.insert(e->code);
        } else {
            ASSERT_TRUE(std::holds_alternative<ScanCode::Plain>(scan)) << key.name;
            EXPECT_EQ(std::get<ScanCode::Plain>(scan).code, key.number) << key.name;
            ++plain;
        }
    }
    EXPECT_EQ(plain, 86);
    EXPECT_EQ(extended.size(), 18u);
}

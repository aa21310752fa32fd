/*
 * Checks how the device name is picked: device_name_from takes a COMPUTERNAME-style value and a
 * hostname file path, and the cases expect the value trimmed of Unicode blanks first, the trimmed
 * file only when the value is unset or not UTF-8, and "desk" when what was chosen is blank or
 * unreadable. A blank or empty value gives "desk" without falling back to the file, and
 * device_name is expected to read the real COMPUTERNAME on every call.
 */
#include "config/device_name.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

using namespace nelvora;
using nelvora::testing::TempDir;

TEST(DeviceName, TakesComputerNameThenHostnameFileTrimmedElseDesk) {
    struct Case {
        const char* name;
        const char* computer_name;             // null: not set
        std::optional<std::string> hostname;  // nullopt: no file
        std::string expected;
    };
    const Case cases[] = {
        {"variable trimmed", "  pc-1 \t", "from-file\n", "pc-1"},
        {"blank variable does not read the file", "  \t ", "from-file\n", "desk"},
        {"empty variable", "", "from-file\n", "desk"},
        {"variable not UTF-8", "pc\xff", "from-file\n", "from-file"},
        {"unset: file trimmed", nullptr, "  host-a\n", "host-a"},
        {"unset: blank file", nullptr, " \n", "desk"},
        {"unset: file not UTF-8", nullptr, "h\xc0\xaf\n", "desk"},
        {"unset: no file", nullptr, std::nullopt, "desk"},
        {"Unicode white space", "\u3000\u00a0name with space\u2028", std::nullopt, "name with space"},
        {"non-ASCII name kept", "Büro-PC", std::nullopt, "Büro-PC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh directory, so a file written for one case never leaks into the
        // next; with no hostname the path simply does not exist.
        TempDir dir;
        auto file = dir.path() / "hostname";
        if (c.hostname) nelvora::testing::write_text(file, *c.hostname);
        EXPECT_EQ(device_name_from(c.computer_name, file), c.expected);
    }
}

TEST(DeviceName, ReadsComputerNameAtEachCall) {
    nelvora::testing::ScopedEnv env;
    env.set("COMPUTERNAME", " office ");
    EXPECT_EQ(device_name(), "office");
    // Setting the variable again within the same ScopedEnv shows the name is read afresh rather
    // than kept from the first call.
    env.set("COMPUTERNAME", "   ");
    EXPECT_EQ(device_name(), "desk");
}

/*
 * Tests the update row. update_row_items maps each UpdateStatus to the widgets shown after the
 * version label, in order. version_label gives the build's version text. check_for_updates rearms
 * auto_restart, and from a Failed status it starts a new check. From Ready it does not. The check
 * writes its result to the app's UpdateStatusSlot while the test goes on, so wait_for_outcome
 * polls that slot until it settles.
 */
#include "ui/update_row.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "home_test_app.h"

namespace nelvora::ui {

// Readable failures for the row's widgets (found by argument-dependent lookup).
namespace update_item {
// These overloads let gtest print the widget variants in failure messages. A label's colour is
// printed as three integers, not as raw bytes.
void PrintTo(const CheckButton&, std::ostream* os) { *os << "CheckButton"; }
void PrintTo(const RestartButton& r, std::ostream* os) { *os << "RestartButton(" << r.version << ")"; }
void PrintTo(const Spinner&, std::ostream* os) { *os << "Spinner"; }
void PrintTo(const Label& l, std::ostream* os) {
    *os << "Label(" << l.text << ", " << int(l.colour.r) << "," << int(l.colour.g) << "," << int(l.colour.b) << ")";
}
}  // namespace update_item

namespace {

using test::TestApp;
using namespace update_item;

struct RowCase {
    const char* name;
    UpdateStatus status;
    std::vector<UpdateItem> items;
};

class UpdateRowItems : public ::testing::TestWithParam<RowCase> {};

// The whole vector is compared, so a widget out of order fails too. For example, Ready puts the
// label before the Restart button.
TEST_P(UpdateRowItems, WidgetsAfterTheVersion) { EXPECT_EQ(update_row_items(GetParam().status), GetParam().items); }

INSTANTIATE_TEST_SUITE_P(
    Update, UpdateRowItems,
    ::testing::Values(
        RowCase{"Idle", update_status::Idle{}, {CheckButton{}}},
        RowCase{"Checking", update_status::Checking{}, {Label{"Checking for updates…", GREY}}},
        RowCase{"UpToDate", update_status::UpToDate{}, {CheckButton{}, Label{"Up to date", GREY}}},
        RowCase{"Downloading", update_status::Downloading{"0.2.0"}, {Spinner{}, Label{"Downloading 0.2.0…", ACCENT}}},
        RowCase{"Ready", update_status::Ready{"0.2.0"}, {Label{"0.2.0 is ready.", ACCENT}, RestartButton{"0.2.0"}}},
        RowCase{"Failed",
                update_status::Failed{"update feed: timed out"},
                {CheckButton{}, Label{"update feed: timed out", GREY}}}),
    [](const auto& info) { return info.param.name; });

TEST(UpdateRow, VersionLabel) { EXPECT_EQ(version_label(), "Version 0.1.2"); }

// The loop reads the slot every 10 ms until the status is neither Checking nor Downloading, or 20
// seconds have passed. It returns the last status either way, so a stuck check shows up as
// Checking in the caller's assertions.
UpdateStatus wait_for_outcome(UpdateStatusSlot& slot) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        UpdateStatus status = read_update_status(slot);
        bool running = std::holds_alternative<update_status::Checking>(status) ||
                       std::holds_alternative<update_status::Downloading>(status);
        if (!running || std::chrono::steady_clock::now() > deadline) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A check from Failed must rearm auto_restart and start a new check that replaces the old failure
// text.
TEST(UpdateRow, CheckAfterAFailureRearmsAndChecksAgain) {
    TestApp t;
    t.app.auto_restart = false;
    t.app.update->status = update_status::Failed{"earlier failure"};
    check_for_updates(t.app);
    EXPECT_TRUE(t.app.auto_restart);
    // The test build has no feed to reach, so the new check ends quickly, but not with the old text.
    UpdateStatus outcome = wait_for_outcome(*t.app.update);
    EXPECT_NE(outcome, UpdateStatus(update_status::Failed{"earlier failure"}));
    EXPECT_FALSE(std::holds_alternative<update_status::Checking>(outcome));
}

// From Ready, check_for_updates only rearms auto_restart. The status is read back through the slot
// unchanged.
TEST(UpdateRow, CheckWhileReadyOnlyRearms) {
    TestApp t;
    t.app.auto_restart = false;
    t.app.update->status = update_status::Ready{"0.2.0"};
    check_for_updates(t.app);
    EXPECT_TRUE(t.app.auto_restart);
    EXPECT_EQ(read_update_status(*t.app.update), UpdateStatus(update_status::Ready{"0.2.0"}));
}

}  // namespace
}  // namespace nelvora::ui

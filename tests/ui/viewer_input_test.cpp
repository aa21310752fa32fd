/*
 * Tests how handle_panel_events turns a frame's pointer, wheel and focus events into peer
 * messages, and how dropped_files gathers dropped paths. Each InputCase gives the buttons held
 * before, the last known pointer position, the events, the steps expected in order, and the
 * buttons held after. The test hands the call a PanelOutput with two callbacks: one collects
 * messages, the other records a ReleaseAll and clears the button array. The call also updates that
 * array in place, so the case can check both what was sent and what stays held.
 */
#include "ui/viewer_input.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace nelvora::ui {
namespace {

using protocol::PeerMsg;
namespace fe = frame_event;

// A panel step as the test sees it: a message, or the release of everything held.
struct ReleaseAll {
    // Defaulted equality lets EXPECT_EQ compare whole vectors of steps.
    bool operator==(const ReleaseAll&) const = default;
};
// A named type rather than a bare variant, so the PrintTo below is found by argument-dependent
// lookup when gtest prints a failing step.
struct Step : std::variant<PeerMsg, ReleaseAll> {
    using variant::variant;
};

// Prints a message as the protocol's JSON, so a failed comparison shows readable steps instead of
// raw bytes.
void PrintTo(const Step& step, std::ostream* os) {
    if (std::holds_alternative<ReleaseAll>(step)) {
        *os << "ReleaseAll";
        return;
    }
    std::string json;
    protocol::write_peer_msg(std::get<PeerMsg>(step), json);
    *os << json;
}

// 400 × 300 at (100, 50): fractions are easy to read off.
constexpr Rect SHOWN_PICTURE{{100, 50}, {500, 350}};
// (300 - 100) / 400 = 0.5 across and (200 - 50) / 300 = 0.5 down.
constexpr Point INSIDE{300, 200};     // (0.5, 0.5)
// x = 50 is left of the picture's left edge at 100.
constexpr Point BAR{50, 200};         // left of the picture, on the black bar

fe::PointerMove move(float x, float y) { return {x, y}; }
// The button number is a GLFW code; the cases show left, middle and right becoming message buttons
// 0, 1 and 2.
fe::PointerButton press(int button) { return {button, GLFW_PRESS, 0}; }
fe::PointerButton release(int button) { return {button, GLFW_RELEASE, 0}; }

struct InputCase {
    const char* name;
    // Indexed by message button number: 0 left, 1 middle, 2 right.
    std::array<bool, 3> down_before;
    // nullopt stands for a pointer whose position is not yet known.
    std::optional<Point> pointer;
    std::vector<FrameEvent> events;
    std::vector<Step> expected;
    std::array<bool, 3> down_after;
    // When false the call gets no picture rectangle, as before the first picture arrives.
    bool picture_shown = true;
};

class PanelEvents : public ::testing::TestWithParam<InputCase> {};

TEST_P(PanelEvents, SendsTheExpectedMessagesInOrder) {
    const InputCase& c = GetParam();
    std::array<bool, 3> buttons = c.down_before;
    std::vector<Step> steps;
    const PanelOutput out{
        [&](PeerMsg msg) { steps.emplace_back(std::move(msg)); },
        // Like release_all_input: the host gets its releases, nothing stays down.
        [&] {
            steps.emplace_back(ReleaseAll{});
            // Clearing here is what lets a later release in the same batch find nothing held and
            // send nothing.
            buttons = {};
        },
    };
    // buttons is passed by reference and updated by the call, which is why down_after is checked
    // on it.
    handle_panel_events(c.events, c.picture_shown ? std::optional(SHOWN_PICTURE) : std::nullopt, c.pointer, buttons, out);
    EXPECT_EQ(steps, c.expected);
    EXPECT_EQ(buttons, c.down_after);
}

constexpr std::array<bool, 3> NONE{};
constexpr std::array<bool, 3> PRIMARY{true, false, false};
constexpr std::array<bool, 3> SECONDARY{false, false, true};

// Worked numbers: move(200, 125) maps to (0.25, 0.25) and move(400, 275) to (0.75, 0.75). move(50,
// 60) lies off the picture with no button held, so the coalesced move is the 0.75 one. A release
// at (600, 400) is clamped to (1.0, 1.0). Wheel{0, 1} is sent as Wh{-0.0, -1.0}, with both signs
// flipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelEvents,
    ::testing::Values(
        InputCase{"secondary_press_on_picture", NONE, INSIDE, {press(GLFW_MOUSE_BUTTON_RIGHT)},
                  {PeerMsg::Md{2, 0.5, 0.5}}, SECONDARY},
        InputCase{"middle_press_then_release", NONE, INSIDE,
                  {press(GLFW_MOUSE_BUTTON_MIDDLE), release(GLFW_MOUSE_BUTTON_MIDDLE)},
                  {PeerMsg::Md{1, 0.5, 0.5}, PeerMsg::Mu{1, 0.5, 0.5}}, NONE},
        InputCase{"press_outside_then_release_over_picture_sends_no_button", NONE, BAR,
                  {press(GLFW_MOUSE_BUTTON_RIGHT), move(300, 200), release(GLFW_MOUSE_BUTTON_RIGHT)},
                  {PeerMsg::Mm{0.5, 0.5}}, NONE},
        InputCase{"side_buttons_ignored", NONE, INSIDE,
                  {press(GLFW_MOUSE_BUTTON_4), release(GLFW_MOUSE_BUTTON_4)}, {}, NONE},
        InputCase{"moves_coalesce_to_the_last_qualifying_one", NONE, INSIDE,
                  {move(200, 125), move(400, 275), move(50, 60)}, {PeerMsg::Mm{0.75, 0.75}}, NONE},
        InputCase{"move_before_a_press_is_dropped", NONE, INSIDE, {move(200, 125), press(GLFW_MOUSE_BUTTON_LEFT)},
                  {PeerMsg::Md{0, 0.25, 0.25}}, PRIMARY},
        InputCase{"move_after_a_press_follows_it", NONE, INSIDE, {press(GLFW_MOUSE_BUTTON_LEFT), move(200, 125)},
                  {PeerMsg::Md{0, 0.5, 0.5}, PeerMsg::Mm{0.25, 0.25}}, PRIMARY},
        InputCase{"drag_off_the_picture_pins_to_the_edge", PRIMARY, INSIDE, {move(50, 200)},
                  {PeerMsg::Mm{0.0, 0.5}}, PRIMARY},
        InputCase{"release_off_the_picture_is_sent_clamped", PRIMARY, INSIDE,
                  {move(600, 400), release(GLFW_MOUSE_BUTTON_LEFT)}, {PeerMsg::Mu{0, 1.0, 1.0}}, NONE},
        InputCase{"move_on_the_bar_without_buttons_is_not_sent", NONE, INSIDE, {move(50, 200)}, {}, NONE},
        InputCase{"wheel_over_picture", NONE, INSIDE, {fe::Wheel{0, 1}}, {PeerMsg::Wh{-0.0, -1.0}}, NONE},
        InputCase{"wheel_over_black_bar_sends_nothing", NONE, BAR, {fe::Wheel{0, 1}}, {}, NONE},
        InputCase{"wheel_counts_where_the_pointer_is_then", NONE, BAR, {move(300, 200), fe::Wheel{1, 0}},
                  {PeerMsg::Wh{-1.0, -0.0}, PeerMsg::Mm{0.5, 0.5}}, NONE},
        InputCase{"order_press_wheel_then_the_one_move", NONE, INSIDE,
                  {press(GLFW_MOUSE_BUTTON_LEFT), move(200, 125), fe::Wheel{0, -2}, move(400, 275)},
                  {PeerMsg::Md{0, 0.5, 0.5}, PeerMsg::Wh{-0.0, 2.0}, PeerMsg::Mm{0.75, 0.75}}, PRIMARY},
        InputCase{"focus_loss_releases_and_a_later_release_is_not_repeated", PRIMARY, INSIDE,
                  {fe::Focus{false}, release(GLFW_MOUSE_BUTTON_LEFT)}, {ReleaseAll{}}, NONE},
        InputCase{"focus_gain_does_nothing", PRIMARY, INSIDE, {fe::Focus{true}}, {}, PRIMARY},
        InputCase{"unknown_pointer_press_ignored_until_it_moves", NONE, std::nullopt,
                  {press(GLFW_MOUSE_BUTTON_LEFT), move(100, 50), press(GLFW_MOUSE_BUTTON_RIGHT)},
                  {PeerMsg::Md{2, 0.0, 0.0}}, SECONDARY},
        InputCase{"unknown_pointer_release_lets_go_at_the_centre", SECONDARY, std::nullopt,
                  {release(GLFW_MOUSE_BUTTON_RIGHT)}, {PeerMsg::Mu{2, 0.5, 0.5}}, NONE},
        InputCase{"before_the_first_picture_only_focus_loss_counts", NONE, INSIDE,
                  {move(200, 125), press(GLFW_MOUSE_BUTTON_LEFT), fe::Wheel{0, 1}, fe::Focus{false}},
                  {ReleaseAll{}}, NONE, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Paths from every drop in the batch are joined in event order; other events between drops do not
// split the request.
TEST(DroppedFiles, OneRequestWithEveryPathInOrder) {
    const std::vector<FrameEvent> events{
        fe::Dropped{{"/home/u/a.txt", "/home/u/b.png"}},
        move(1, 1),
        fe::Dropped{{"/home/u/folder"}},
    };
    const auto request = dropped_files(events);
    ASSERT_TRUE(request);
    const std::vector<std::filesystem::path> expected{"/home/u/a.txt", "/home/u/b.png", "/home/u/folder"};
    EXPECT_EQ(request->paths, expected);
}

TEST(DroppedFiles, NothingWithoutADrop) {
    // An empty drop adds no paths, so no request is made.
    EXPECT_FALSE(dropped_files({move(1, 1), fe::Dropped{}}));
}

}  // namespace
}  // namespace nelvora::ui

#include "platform/input_tasks.h"
#include "platform/x11_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "support/scoped_env.h"
#include "x_probe.h"
#include "xvfb_server.h"

using namespace nelvora;
using namespace nelvora::platform;
using namespace std::chrono_literals;
using Msg = protocol::PeerMsg;
using Task = boost::asio::awaitable<void> (*)(Receiver<InputItem>);

namespace {

// Runs `task` on an io_context while another thread sends `items` (half before a pause, half
// after), calls `while_open` and then drops the sending end. True when the task ended by itself.
bool run_task(Task task, std::vector<InputItem> items, std::function<void()> while_open = [] {}) {
    boost::asio::io_context io;
    auto queue = make_queue<InputItem>();
    bool ended = false;
    boost::asio::co_spawn(io, task(std::move(queue.receiver)), [&](std::exception_ptr error) { ended = !error; });
    std::thread sender([&, sender = std::move(queue.sender)]() mutable {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i == items.size() / 2) std::this_thread::sleep_for(50ms);
            sender.send(std::move(items[i]));
        }
        while_open();
        sender.reset();
    });
    io.run_for(5s);
    sender.join();
    return ended;
}

// Polls until `done` holds or a second has passed.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 100 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
}

}  // namespace

TEST(InputPrinter, PrintsEachMessageAsOneLineAndEndsWhenTheQueueCloses) {
    ::testing::internal::CaptureStdout();
    const bool ended = run_task(run_input_printer, {
                                                       InputFrom{"s1", Msg::Mm{0.5, 0.25}},
                                                       InputFrom{"s2", Msg::Kd{"KeyA", true}},
                                                       ReleaseAll{"s1"},
                                                       InputFrom{"s2", Msg::Text{"h\xC3\xA9\n"}},
                                                       InputFrom{"s2", Msg::Act{"back"}},
                                                   });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended);
    EXPECT_EQ(out,
              "INPUT {\"t\":\"mm\",\"x\":0.5,\"y\":0.25}\n"
              "INPUT {\"t\":\"kd\",\"code\":\"KeyA\",\"r\":true}\n"
              "INPUT {\"t\":\"text\",\"s\":\"h\xC3\xA9\\n\"}\n"
              "INPUT {\"t\":\"act\",\"a\":\"back\"}\n");
}

TEST(InputPrinter, EndsAtOnceOnAQueueClosedBeforeItStarts) {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(run_task(run_input_printer, {}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(InputInjectorTask, InjectsInQueueOrderAndEndsWhenTheQueueCloses) {
    nelvora::testing::XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << xvfb.error();
    nelvora::testing::ScopedEnv env;
    env.set("DISPLAY", xvfb.display());
    nelvora::testing::XProbe probe(xvfb.display());
    ASSERT_TRUE(probe.ok());

    // More than one batch, so the task also yields in between.
    std::vector<InputItem> items;
    for (int i = 0; i < 150; ++i) items.push_back(InputFrom{"s", Msg::Mm{i / 1000.0, 0}});
    items.push_back(InputFrom{"s", Msg::Kd{"KeyA", false}});
    items.push_back(InputFrom{"s", Msg::Kd{"KeyB", false}});
    items.push_back(InputFrom{"s", Msg::Ku{"KeyB"}});
    items.push_back(InputFrom{"s", Msg::Md{0, 0.5, 0.5}});
    items.push_back(InputFrom{"t", Msg::Md{2, 0.5, 0.5}});
    items.push_back(ReleaseAll{"t"});
    bool held_while_open = false;
    auto injector = [](Receiver<InputItem> queue) { return run_input_injector(std::move(queue), open_x_input_sink()); };
    const bool ended = run_task(injector, items, [&] {
        held_while_open = eventually([&] {
            auto at = probe.pointer();
            return at.x == 640 && at.buttons == 0b001u && probe.keys_down() == std::vector<unsigned>{38};
        });
    });
    EXPECT_TRUE(held_while_open);
    EXPECT_TRUE(ended);
    // What is still held when the queue closes is let go.
    EXPECT_EQ(probe.pointer().buttons, 0u);
    EXPECT_EQ(probe.keys_down(), std::vector<unsigned>{});
}

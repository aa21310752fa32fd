#pragma once
// An App wired to a command queue the test reads, with no window and no engine behind it.

#include <vector>

#include "core/queue.h"
#include "ui/app.h"

namespace nelvora::ui::test {

struct TestApp {
    App app;
    Receiver<UiCommand> commands;

    TestApp() {
        QueuePair<UiCommand> queue = make_queue<UiCommand>();
        app.engine.commands = std::move(queue.sender);
        commands = std::move(queue.receiver);
        app.update = make_update_slot();
    }

    // Every command sent so far, in order.
    std::vector<UiCommand> sent() {
        std::vector<UiCommand> out;
        while (std::optional<UiCommand> command = commands.try_recv()) out.push_back(std::move(*command));
        return out;
    }
};

}  // namespace nelvora::ui::test

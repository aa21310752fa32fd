#pragma once
// A second thread for converting many rows at once: while the caller's thread converts one half
// of a picture, this one converts the other. Idle, it sleeps on a condition variable.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nelvora {

class HelperThread {
public:
    // `name`: the thread's name, at most 15 characters.
    explicit HelperThread(const char* name);
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Runs `work` on the helper's thread; the next call waits for it to finish first.
    void start(std::function<void()> work);
    // Returns once the work started last has finished.
    void wait();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> work_;  // set while work is waiting or running
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace nelvora

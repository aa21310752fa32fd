#pragma once
// A second thread for converting many rows at once: while the screen feed's thread converts one
// half of a picture, this one converts the other. Idle, it sleeps on a condition variable.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nelvora {

class ConversionHelper {
public:
    ConversionHelper();
    ~ConversionHelper();
    ConversionHelper(const ConversionHelper&) = delete;
    ConversionHelper& operator=(const ConversionHelper&) = delete;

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

/*
 * Runs one job at a time on a dedicated thread: start hands over a job once the previous one has
 * finished, run executes it unlocked, and clearing work_ afterwards is what wait observes.
 */
#include "core/helper_thread.h"

#include <pthread.h>

namespace nelvora {

HelperThread::HelperThread(const char* name) {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), name);
}

HelperThread::~HelperThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Joins only after any queued job has finished, since run returns only when work_ is empty.
    thread_.join();
}

void HelperThread::start(std::function<void()> work) {
    wait();
    {
        std::lock_guard lock(mutex_);
        work_ = std::move(work);
    }
    changed_.notify_all();
}

void HelperThread::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !work_; });
}

void HelperThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || work_; });
        if (!work_) return;  // stopping, nothing left to do
        lock.unlock();
        work_();  // only this thread touches it until it is cleared
        lock.lock();
        work_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace nelvora

#include "os/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace nelvora::os {

namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

int wake_fd = -1;  // the self-pipe's writing end; the handler only writes to it
std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");

void set_disposition(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // While the handler runs, the other stop signals wait: they must meet the default action.
    sigemptyset(&action.sa_mask);
    for (int s : STOP_SIGNALS) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    (void)::sigaction(sig, &action, nullptr);
}

// Async-signal-safe only: the next such signal meets the default action, then the watcher
// thread hears of this one.
void on_stop_signal(int sig) {
    const int saved = errno;
    for (int s : STOP_SIGNALS) set_disposition(s, SIG_DFL);
    // Two signals at once may reach two threads before either handler has reset the
    // dispositions: the later one ends the process as a second signal does.
    if (stopping.exchange(true)) {
        (void)::raise(sig);  // delivered with the default action once this handler returns
        errno = saved;
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(sig);
    (void)!::write(wake_fd, &byte, 1);
    errno = saved;
}

void watch(int read_fd, StopRequest* stop) {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(read_fd, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;  // the pipe broke: no signal can reach the stop any more
    }
    stop->request();
}

}  // namespace

void watch_stop_signals(StopRequest& stop) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("stop signals");
        std::abort();
    }
    wake_fd = fds[1];
    set_disposition(SIGPIPE, SIG_IGN);
    for (int sig : STOP_SIGNALS) set_disposition(sig, on_stop_signal);
    try {
        std::thread(watch, fds[0], &stop).detach();
    } catch (const std::system_error&) {
        std::fprintf(stderr, "stop signals: no thread\n");
        std::abort();
    }
}

}  // namespace nelvora::os

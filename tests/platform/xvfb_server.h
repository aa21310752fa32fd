#pragma once
// A private Xvfb for one test, 1280x720, on a display number of the test process's own; stopped with
// the object.

#include <sys/types.h>

#include <string>

namespace nelvora::testing {

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", or empty when the server did not come up (see error()).
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

    // Ends the server now, as if it crashed.
    void kill();

private:
    void start(int number);

    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace nelvora::testing

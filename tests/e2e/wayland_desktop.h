#pragma once
// A private headless GNOME Wayland desktop for one test (tests/e2e/wayland-session): its
// environment, its user's hands (tests/e2e/wayland-desktop) and a window of the tests' own on it
// (tests/e2e/wayland-client). Ended with the object.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace nelvora::e2e {

class WaylandDesktop {
public:
    WaylandDesktop();
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    // Empty when the desktop is up; else why not. missing() tells a tool that is not installed
    // (a reason to skip) from a desktop that failed to come up (a fault).
    const std::string& error() const { return error_; }
    bool missing() const { return missing_; }

    // What a program needs to use the desktop (WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, ...).
    const std::map<std::string, std::string>& env() const { return env_; }
    // `base` with the desktop's environment over it.
    std::map<std::string, std::string> with_env(std::map<std::string, std::string> base) const;

    // Looks out for the next consent dialog and answers it; returned once it watches, so what asks
    // is started after. Its "answered N" line has the portal's Response code (0 shared, 1 refused).
    std::unique_ptr<Process> answer_consent(bool accept) const;
    // Ends every share as the desktop's side does; false if it could not.
    bool stop_share() const;
    // The tests' own window, once its first colour is on the screen (nullptr if it did not show).
    std::unique_ptr<Process> start_client(std::vector<std::string> colours) const;

private:
    std::unique_ptr<Process> session_;
    std::map<std::string, std::string> env_;
    std::string error_;
    bool missing_ = false;
};

}  // namespace nelvora::e2e

/*
 * Tests the self-test that reports which GStreamer factories an installation has and exits 0 only
 * when nothing it needs is missing. selftest takes a lookup predicate, a version text, an output
 * stream and optional desktop facts, so most cases fake the installation with a set of absent
 * names. Two tests instead fork and exec the built program with --selftest and read its standard
 * output through a pipe. The expected texts fix the line order: encoders, decoders, screen
 * capture, the portal line on Wayland, then the verdict.
 */
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "main/selftest.h"

using namespace nelvora;
namespace fs = std::filesystem;

namespace {

// code stays -1 unless the child was reaped after exiting normally.
struct Outcome {
    int code = -1;
    std::string out;
};

// The self-test against an installation that has every factory except `absent`.
Outcome run_without(const std::set<std::string>& absent) {
    std::ostringstream out;
    // The verdict puts "GStreamer " before the version text, hence "GStreamer GStreamer 1.22.0" in
    // the expectations.
    const int code = selftest([&](std::string_view name) { return !absent.contains(std::string(name)); },
                              "GStreamer 1.22.0", out);
    return {code, out.str()};
}

struct Case {
    const char* what;
    std::set<std::string> absent;
    int code;
    const char* out;
};

// Each group line lists that group's present factories in table order; the FAILED line names
// missing required factories first in lookup order, then each empty group with its candidates.
// appsrc counts twice, as required and as the capture source.
const Case CASES[] = {
    {"complete installation", {}, 0,
     "an H.264 encoder: [\"mfh264enc\", \"x264enc\", \"openh264enc\"]\n"
     "an H.264 decoder: [\"d3d11h264dec\", \"avdec_h264\", \"openh264dec\"]\n"
     "screen capture: [\"appsrc\"]\n"
     "selftest ok (GStreamer GStreamer 1.22.0)\n"},
    {"x264enc the only encoder", {"mfh264enc", "openh264enc", "d3d11h264dec"}, 0,
     "an H.264 encoder: [\"x264enc\"]\n"
     "an H.264 decoder: [\"avdec_h264\", \"openh264dec\"]\n"
     "screen capture: [\"appsrc\"]\n"
     "selftest ok (GStreamer GStreamer 1.22.0)\n"},
    {"one required factory missing", {"sctpenc"}, 1,
     "an H.264 encoder: [\"mfh264enc\", \"x264enc\", \"openh264enc\"]\n"
     "an H.264 decoder: [\"d3d11h264dec\", \"avdec_h264\", \"openh264dec\"]\n"
     "screen capture: [\"appsrc\"]\n"
     "selftest FAILED, missing: sctpenc\n"},
    {"no screen capture", {"appsrc"}, 1,
     "an H.264 encoder: [\"mfh264enc\", \"x264enc\", \"openh264enc\"]\n"
     "an H.264 decoder: [\"d3d11h264dec\", \"avdec_h264\", \"openh264dec\"]\n"
     "screen capture: []\n"
     "selftest FAILED, missing: appsrc, screen capture (appsrc)\n"},
    {"required before groups, each in table order",
     {"appsink", "webrtcbin", "openh264dec", "avdec_h264", "d3d11h264dec", "x264enc", "mfh264enc", "openh264enc"},
     1,
     "an H.264 encoder: []\n"
     "an H.264 decoder: []\n"
     "screen capture: [\"appsrc\"]\n"
     "selftest FAILED, missing: webrtcbin, appsink, an H.264 encoder (mfh264enc / x264enc / openh264enc), "
     "an H.264 decoder (d3d11h264dec / avdec_h264 / openh264dec)\n"},
};

TEST(Selftest, OutputAndExitCode) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        const Outcome run = run_without(c.absent);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
    }
}

// The predicate never says no, so every name is reached: required factories, then encoders,
// decoders and the capture source, with appsrc asked once in each role.
TEST(Selftest, LooksUpEachFactoryOnceInOrder) {
    std::vector<std::string> asked;
    std::ostringstream out;
    selftest(
        [&](std::string_view name) {
            asked.emplace_back(name);
            return true;
        },
        "v", out);
    const std::vector<std::string> expected = {
        "webrtcbin",    "nicesrc",     "dtlssrtpenc", "srtpenc",     "sctpenc",      "rtph264pay",
        "rtph264depay", "h264parse",   "decodebin",   "videoconvert", "videorate",    "videotestsrc",
        "appsrc",       "appsink",     "mfh264enc",   "x264enc",      "openh264enc",  "d3d11h264dec",
        "avdec_h264",   "openh264dec", "appsrc",
    };
    EXPECT_EQ(asked, expected);
}

// On Wayland the screen needs GStreamer's PipeWire source and, where a session bus can tell, the
// portal's two interfaces; the X11 lines stay as they are.
TEST(Selftest, OnWaylandNamesWhatThePortalBackEndNeeds) {
    using Found = portal::PortalCheck::Found;
    // portal is the bus's answer: whether the desktop portal was found, the RemoteDesktop and
    // ScreenCast versions, and a reason shown when it is missing.
    struct WaylandCase {
        const char* what;
        std::set<std::string> absent;
        portal::PortalCheck portal;
        int code;
        const char* tail;  // the lines after the decoders'
    };
    // On Wayland pipewiresrc takes appsrc's place as the capture source, a missing portal fails
    // with its reason in brackets, and no session bus skips the portal check without failing.
    const WaylandCase cases[] = {
        {"everything there", {}, {Found::present, 1, 4, ""}, 0,
         "screen capture: [\"pipewiresrc\"]\n"
         "desktop portal: [\"RemoteDesktop 1\", \"ScreenCast 4\"]\n"
         "selftest ok (GStreamer v)\n"},
        {"no PipeWire source", {"pipewiresrc"}, {Found::present, 2, 5, ""}, 1,
         "screen capture: []\n"
         "desktop portal: [\"RemoteDesktop 2\", \"ScreenCast 5\"]\n"
         "selftest FAILED, missing: screen capture (pipewiresrc)\n"},
        {"no portal on the bus", {}, {Found::missing, 0, 0, "no org.freedesktop.portal.Desktop on the session bus"}, 1,
         "screen capture: [\"pipewiresrc\"]\n"
         "desktop portal: [] (no org.freedesktop.portal.Desktop on the session bus)\n"
         "selftest FAILED, missing: the desktop portal (org.freedesktop.portal.RemoteDesktop / ScreenCast)\n"},
        {"no session bus to ask", {}, {Found::no_bus, 0, 0, ""}, 0,
         "screen capture: [\"pipewiresrc\"]\n"
         "desktop portal: not checked, no session bus\n"
         "selftest ok (GStreamer v)\n"},
    };
    for (const WaylandCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        const int code = selftest([&](std::string_view name) { return !c.absent.contains(std::string(name)); }, "v",
                                  out, DesktopFacts{true, c.portal});
        EXPECT_EQ(code, c.code);
        const std::string text = out.str();
        // Only the text from the capture line on is compared, since the encoder and decoder lines
        // do not change here.
        const std::size_t tail = text.find("screen capture:");
        ASSERT_NE(tail, std::string::npos) << text;
        EXPECT_EQ(text.substr(tail), c.tail);
    }
}

// Runs the built program with extra environment variables; gives its exit code and standard output.
Outcome run_program(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    // The child's standard output goes into the pipe; the child closes both original ends after
    // dup2, and the parent closes the write end so read sees end of file once the child exits.
    int pipe_fds[2];
    // A failed pipe gives code -1 and no output.
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        // The variables are set only in the child after fork, so the test process keeps its own
        // environment.
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        std::string program = NELVORA_BIN;
        argv.push_back(program.data());
        // execv needs writable char pointers, so the arguments are copied into strings that live
        // until the call.
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; _exit ends the child without running exit handlers or
        // flushing stdio buffers copied from the parent.
        _exit(127);
    }
    close(pipe_fds[1]);
    Outcome run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    // If fork failed or waitpid did not reap the child, the output read so far is kept and code
    // stays -1.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    // A child ended by a signal also gives -1.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(SelftestProgram, PassesOnThisMachine) {
    // As an X11 session, whatever desktop the tests run in.
    const Outcome run = run_program({"--selftest"}, {{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "x11"}});
    ASSERT_EQ(run.code, 0) << run.out;
    const std::vector<std::string> lines = lines_of(run.out);
    // Four lines on X11: encoders, decoders, capture and the verdict, with no portal line.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_TRUE(lines[0].starts_with("an H.264 encoder: [\"")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("an H.264 decoder: [\"")) << lines[1];
    EXPECT_EQ(lines[2], "screen capture: [\"appsrc\"]");
    // The verdict must carry the version string of the GStreamer the test is linked with;
    // gst_version_string allocates it, so it is released with g_free.
    gchar* version = gst_version_string();
    EXPECT_EQ(lines[3], std::string("selftest ok (GStreamer ") + version + ")");
    g_free(version);
}

TEST(SelftestProgram, FailsWithoutPlugins) {
    char pattern[] = "/tmp/nelvora-selftest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "plugins");
    // Both plugin paths point at an empty folder and the registry into the temp root, so the
    // program finds no plugins at all.
    const Outcome run = run_program({"--selftest"}, {
                                                    {"GST_PLUGIN_SYSTEM_PATH_1_0", (root / "plugins").string()},
                                                    {"GST_PLUGIN_PATH_1_0", (root / "plugins").string()},
                                                    {"GST_REGISTRY_1_0", (root / "registry.bin").string()},
                                                });
    fs::remove_all(root);
    EXPECT_EQ(run.code, 1);
    // Every required factory, both codec groups and the capture source are then named as missing,
    // in lookup order.
    EXPECT_EQ(run.out,
              "an H.264 encoder: []\n"
              "an H.264 decoder: []\n"
              "screen capture: []\n"
              "selftest FAILED, missing: webrtcbin, nicesrc, dtlssrtpenc, srtpenc, sctpenc, rtph264pay, "
              "rtph264depay, h264parse, decodebin, videoconvert, videorate, videotestsrc, appsrc, appsink, "
              "an H.264 encoder (mfh264enc / x264enc / openh264enc), "
              "an H.264 decoder (d3d11h264dec / avdec_h264 / openh264dec), screen capture (appsrc)\n");
}

}  // namespace

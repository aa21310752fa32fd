// The soak: one headless test-source host, then many connect/stream/input/send/disconnect cycles
// of the real test client. After each cycle the host must hold what it held before: descriptors,
// threads and memory back at their level, and no GStreamer object left over.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_setup.h"
#include "e2e/output_lines.h"
#include "e2e/soak/drift.h"
#include "e2e/soak/gst_live_objects.h"
#include "e2e/soak/host_figures.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What may be left over after the warm-up. Idle GLib pool threads linger up to 15 s, hence
// some room for threads; an fd or object left per cycle shows as the cycle count.
constexpr double FD_SLACK = 3, FD_TREND = 1;
// Growth is checked against the SLACK values and trend against the TREND values; the RSS series is
// in MiB because each value goes through mib before drift sees it.
constexpr double THREAD_SLACK = 3, THREAD_TREND = 1;
constexpr double RSS_SLACK_MIB = 20, RSS_TREND_MIB = 10;
constexpr std::size_t LEVEL_SPAN = 5, TREND_WINDOW = 20;

// run_cycle compares this cycle's INPUT lines from the host with the whole list, so a missing,
// extra or reordered event fails the cycle.
const std::vector<std::string> INPUT_BURST = {
    R"(INPUT {"t":"mm","x":0.5,"y":0.5})",      R"(INPUT {"t":"md","b":0,"x":0.5,"y":0.5})",
    R"(INPUT {"t":"mu","b":0,"x":0.5,"y":0.5})", R"(INPUT {"t":"kd","code":"KeyA"})",
    R"(INPUT {"t":"ku","code":"KeyA"})",
};

// An unset or empty variable gives the fallback. Text that atoi cannot read gives 0, which the
// test's checks on warm-up and cycle count then reject.
int env_int(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

std::string report_path() {
    const char* path = std::getenv("SOAK_REPORT");
    return path && *path ? path : NELVORA_SOAK_REPORT;
}

// Keeps failure messages short: text of 5000 characters becomes "..." followed by its last 4000.
std::string tail(const std::string& text, std::size_t n = 4000) {
    return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

// A file that cannot be opened reads as an empty string, so a missing received file never equals
// the cycle's content, which is at least 4096 bytes.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double mib(long kib) { return double(kib) / 1024.0; }

// Waits until descriptors and threads have held still for half a second: a peer's and a
// capture's teardown ends on threads of their own just after the session line.
HostFigures settled_figures(pid_t pid) {
    // A failed read counts as all zeros, so a host that has gone away settles on zeros.
    auto last = read_host_figures(pid).value_or(HostFigures{});
    int still = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Five unchanged readings 100 ms apart make the half second. After 5 s the latest reading is
    // returned even if the counts still move.
    while (still < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        auto now = read_host_figures(pid).value_or(HostFigures{});
        // Only descriptors and threads reset the count; RSS may keep changing and is taken from
        // the last reading.
        still = now.fds == last.fds && now.threads == last.threads ? still + 1 : 0;
        last = now;
    }
    return last;
}

// run_cycle fills frames from the client's TEST OK line and the rest at its end; a cycle that
// failed part-way is never recorded.
struct CycleResult {
    int number = 0;
    double seconds = 0;
    unsigned long frames = 0;
    HostFigures figures;
};

// The first snapshot is the one after the warm-up and is the baseline for the per-type check.
struct Snapshot {
    int after_cycle = 0;
    LiveObjects objects;
};

class Soak : public ::testing::Test {
protected:
    // The leaks tracer's environment is given at start, so the host's objects are tracked from its
    // first one; the host name set here is what the client's authed line must show.
    void SetUp() override {
        auto env = leaks_tracer_env(leaks_log_path());
        env["COMPUTERNAME"] = "soak-host";
        online_ = start_online_host(dir_, dir_.path() + "/host", env);
        ASSERT_FALSE(online_.id.empty()) << (online_.host ? online_.host->err() : "no server");
        fs::create_directories(dir_.path() + "/send");
    }

    std::string leaks_log_path() const { return dir_.path() + "/gst-leaks.log"; }
    Process& host() { return *online_.host; }
    fs::path inbox() const { return dir_.path() + "/host/inbox"; }

    // One client run; every failure says what the client and the host printed.
    void run_cycle(int number, CycleResult& result) {
        const auto start = std::chrono::steady_clock::now();
        // Counted before the client starts; the host's lines up to this count belong to earlier
        // cycles and are cut off after the session ends.
        const std::size_t host_lines_before = host().lines().size();

        // A file of its own each cycle, so a stale or mixed-up file cannot pass.
        const fs::path file = dir_.path() + "/send/soak.bin";
        // Size and fill change each cycle: cycle 3 writes 4099 'd' bytes and then "cycle 3", so a
        // file from an earlier cycle cannot match.
        std::string content(4096 + std::size_t(number), char('a' + number % 26));
        content += "cycle " + std::to_string(number);
        std::ofstream(file, std::ios::binary) << content;

        Process client({nelvora_bin(), "--test-connect", online_.id, "--password", online_.password, "--server",
                        online_.url, "--timeout", "30", "--send", file.string()},
                       private_env(dir_.path() + "/client"));
        const auto code = client.wait_exit(45s);
        client.wait_line("(?!x)x", 2s);  // matches nothing: returns once the output is read to its end
        const auto lines = client.lines();
        const std::string context = "cycle " + std::to_string(number) + "\nclient:\n" + joined(lines) +
                                    tail(client.err()) + "\nhost stderr:\n" + tail(host().err());
        ASSERT_EQ(code, 0) << context;
        // Exactly three lines are expected: authed, the transfer and TEST OK.
        ASSERT_EQ(lines.size(), 3u) << context;
        EXPECT_EQ(lines[0], "TEST authed host=soak-host platform=linux") << context;
        EXPECT_TRUE(lines[1].starts_with("TEST transfer done=true failed=false bytes=" +
                                         std::to_string(content.size()) + " note="))
            << context;
        std::smatch ok;
        ASSERT_TRUE(std::regex_match(lines[2], ok, std::regex(R"(^TEST OK frames=(\d+) size=1280x720$)")))
            << context;
        result.frames = std::stoul(ok[1]);

        // The host's lines for the cycle are read only after it has logged the session's end.
        ASSERT_TRUE(host().wait_line(R"(^session: \S+ disconnected$)", 10s)) << context;
        std::vector<std::string> host_lines = host().lines();
        host_lines.erase(host_lines.begin(), host_lines.begin() + std::ptrdiff_t(host_lines_before));
        std::vector<std::string> inputs;
        int connected = 0;
        for (const auto& line : host_lines) {
            if (line.starts_with("INPUT ")) inputs.push_back(line);
            // The match counts as 0 or 1, so a second session in one cycle makes this 2.
            connected += std::regex_match(line, std::regex(R"(^session: \S+ connected$)"));
        }
        EXPECT_EQ(connected, 1) << context << joined(host_lines);
        EXPECT_EQ(inputs, INPUT_BURST) << context;

        const fs::path received = inbox() / "soak.bin";
        EXPECT_EQ(read_file(received), content) << context;
        // Removed so that the next cycle's file of the same name lands in an empty inbox, and a
        // failed transfer cannot pass on an old copy.
        fs::remove(received);

        result.number = number;
        // Measured after the received file is gone and after descriptors and threads have held
        // still.
        result.figures = settled_figures(host().pid());
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    TempDir dir_;
    OnlineHost online_;
};

std::string figure_line(const CycleResult& c, int cycles) {
    char line[160];
    std::snprintf(line, sizeof line, "soak cycle %4d/%d  %5.1f s  frames %3lu  fds %3d  threads %3d  rss %7.1f MiB",
                  c.number, cycles, c.seconds, c.frames, c.figures.fds, c.figures.threads, mib(c.figures.rss_kib));
    return line;
}

std::string drift_line(const char* name, const Drift& d, const char* unit, double slack, double trend) {
    char line[240];
    std::snprintf(line, sizeof line,
                  "%-8s baseline %8.1f  last %8.1f  growth %+7.1f (allowed %+.0f)  mean early %8.1f  late %8.1f"
                  "  trend %+6.1f (allowed %+.0f) %s",
                  name, d.baseline, d.last, d.growth(), slack, d.early_mean, d.late_mean, d.trend(), trend, unit);
    return line;
}

// Every type whose count differs between two listings, with both counts.
std::string object_changes(const LiveObjects& from, const LiveObjects& to) {
    std::map<std::string, std::pair<int, int>> counts;
    // A type in only one listing keeps 0 on the other side from the default pair, so a type that
    // appears shows as 0 -> n.
    for (const auto& [type, n] : from.by_type) counts[type].first = n;
    for (const auto& [type, n] : to.by_type) counts[type].second = n;
    std::string text;
    for (const auto& [type, n] : counts) {
        if (n.first != n.second) {
            text += "  " + type + ": " + std::to_string(n.first) + " -> " + std::to_string(n.second) + "\n";
        }
    }
    return text.empty() ? "  (none)\n" : text;
}

}  // namespace

TEST_F(Soak, CyclesLeaveTheHostAsTheyFoundIt) {
    // Both counts come from the environment, with 200 cycles and a warm-up of 5 by default; there
    // must be more cycles than warm-up so that some cycles follow the baseline.
    const int cycles = env_int("SOAK_CYCLES", 200);
    const int warmup = env_int("SOAK_WARMUP", 5);
    ASSERT_GE(warmup, 1);
    ASSERT_GT(cycles, warmup) << "SOAK_CYCLES must exceed SOAK_WARMUP";

    const pid_t pid = host().pid();
    LiveObjectsLog leaks(leaks_log_path());
    std::vector<Snapshot> snapshots;
    // An ASSERT here returns only from the lambda, so the caller checks HasFatalFailure after each
    // call.
    auto take_snapshot = [&](int after_cycle) {
        auto objects = leaks.snapshot(pid, 20s);
        ASSERT_TRUE(objects) << "the host's leaks tracer gave no listing (is the coretracers plug-in there?)";
        snapshots.push_back(Snapshot{after_cycle, *objects});
        std::printf("soak gst objects after cycle %d: %d alive\n", after_cycle, objects->total);
        std::fflush(stdout);
    };

    const HostFigures idle = settled_figures(pid);
    std::printf("soak host idle before the first cycle: fds %d  threads %d  rss %.1f MiB\n", idle.fds, idle.threads,
                mib(idle.rss_kib));
    const auto started = std::chrono::steady_clock::now();
    std::vector<CycleResult> results;
    for (int n = 1; n <= cycles; ++n) {
        CycleResult result;
        run_cycle(n, result);
        // run_cycle's ASSERTs return only from run_cycle, and EXPECTs do not return at all, so
        // both are caught here. The failed cycle is not recorded, and the size check after the
        // loop then stops the test.
        if (HasFatalFailure() || HasFailure()) break;
        results.push_back(result);
        std::printf("%s\n", figure_line(result, cycles).c_str());
        std::fflush(stdout);
        // Takes a snapshot after the warm-up and after every 50th cycle except the last, which is
        // taken after the loop. With 200 cycles and a warm-up of 5, that gives snapshots after 5,
        // 50, 100, 150 and 200.
        if (n == warmup || (n > warmup && n % 50 == 0 && n != cycles)) take_snapshot(n);
        if (HasFatalFailure()) return;
    }
    const double total_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(int(results.size()), cycles) << "a cycle failed; see above";
    take_snapshot(cycles);
    if (HasFatalFailure()) return;

    std::vector<double> fds, threads, rss;
    for (const auto& r : results) {
        fds.push_back(r.figures.fds);
        threads.push_back(r.figures.threads);
        rss.push_back(mib(r.figures.rss_kib));
    }
    // Each series gets the warm-up count, LEVEL_SPAN and TREND_WINDOW; the report's header calls
    // the levels medians and the trend means.
    const Drift fd = drift(fds, std::size_t(warmup), LEVEL_SPAN, TREND_WINDOW);
    const Drift th = drift(threads, std::size_t(warmup), LEVEL_SPAN, TREND_WINDOW);
    const Drift mem = drift(rss, std::size_t(warmup), LEVEL_SPAN, TREND_WINDOW);
    const LiveObjects& warm = snapshots.front().objects;
    const LiveObjects& last = snapshots.back().objects;

    std::ostringstream summary;
    char head[320];
    std::snprintf(head, sizeof head, "soak: %d cycles in %.0f s (%.1f s a cycle), warm-up %d; levels: medians of %zu cycles"
                  " after the warm-up and at the end; trend: means of the first and last %zu\n",
                  cycles, total_seconds, total_seconds / cycles, warmup, LEVEL_SPAN, TREND_WINDOW);
    summary << head;
    std::snprintf(head, sizeof head, "idle before the first cycle: fds %d  threads %d  rss %.1f MiB\n", idle.fds,
                  idle.threads, mib(idle.rss_kib));
    summary << head;
    summary << drift_line("fds", fd, "", FD_SLACK, FD_TREND) << "\n"
            << drift_line("threads", th, "", THREAD_SLACK, THREAD_TREND) << "\n"
            << drift_line("rss", mem, "MiB", RSS_SLACK_MIB, RSS_TREND_MIB) << "\n";
    summary << "GStreamer objects alive (leaks tracer):";
    for (const auto& s : snapshots) summary << " after " << s.after_cycle << ": " << s.objects.total << ";";
    summary << "\nchanged types, warm-up -> last:\n" << object_changes(warm, last);

    // The report is written before any limit is checked, so a failing run still leaves it behind.
    std::ofstream report(report_path());
    report << summary.str() << "\ncycle  seconds  frames  fds  threads  rss_mib\n";
    for (const auto& r : results) {
        char row[120];
        std::snprintf(row, sizeof row, "%5d  %7.2f  %6lu  %3d  %7d  %7.1f\n", r.number, r.seconds, r.frames,
                      r.figures.fds, r.figures.threads, mib(r.figures.rss_kib));
        report << row;
    }
    report << "\nGStreamer objects by type, warm-up (after cycle " << snapshots.front().after_cycle
           << ") and last:\n";
    // Unlike object_changes, this lists every type, changed or not, with 0 where a listing lacks
    // it.
    std::map<std::string, std::pair<int, int>> types;
    for (const auto& [type, n] : warm.by_type) types[type].first = n;
    for (const auto& [type, n] : last.by_type) types[type].second = n;
    for (const auto& [type, n] : types) report << "  " << type << " " << n.first << " " << n.second << "\n";
    report.close();
    std::printf("%sreport: %s\n", summary.str().c_str(), report_path().c_str());

    EXPECT_LE(fd.growth(), FD_SLACK) << "descriptors left open";
    EXPECT_LE(fd.trend(), FD_TREND) << "descriptors climb from cycle to cycle";
    EXPECT_LE(th.growth(), THREAD_SLACK) << "threads left running";
    EXPECT_LE(th.trend(), THREAD_TREND) << "threads climb from cycle to cycle";
    EXPECT_LE(mem.growth(), RSS_SLACK_MIB) << "memory not given back";
    EXPECT_LE(mem.trend(), RSS_TREND_MIB) << "memory climbs from cycle to cycle";
    // Only types alive at the end are checked. Any rise over the warm-up count fails, a type
    // absent at warm-up fails with any count, and a type whose count fell or that vanished passes.
    for (const auto& [type, n] : last.by_type) {
        auto before = warm.by_type.find(type);
        EXPECT_LE(n, before == warm.by_type.end() ? 0 : before->second) << type << " objects left behind";
    }
}

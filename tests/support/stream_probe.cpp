// A controller for measurements: connects like the test client, but keeps the session open
// for a fixed window so that frame rate and CPU load can be read over a steady stream.
// Prints "probe ..." lines with times in milliseconds since the process started ("dialled" at
// each connect); the stream line gives the longest stretch without a new frame (max_gap_ms).
// With --ticks it also prints the frame count and sends one pointer move every second once
// video flows, so that a test can watch video and input go on while something else changes.
// With --hold the window lasts until SIGTERM or SIGINT instead of --seconds. With --colours it
// prints "probe colour name=<red|blue|other> mono_ms=<CLOCK_MONOTONIC ms>" whenever a pixel a
// quarter into the picture changes colour class. With --dump-frame <path> a SIGUSR1 writes the
// newest frame there ("<width> <height>\n" and its RGBA rows) and prints "probe dumped".

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/engine.h"
#include "engine/ui_waker.h"
#include "main/command_line.h"
#include "main/gst_environment.h"
#include "peer/rsa_key_ahead.h"
#include "support/start_gstreamer.h"

namespace {

using namespace nelvora;
using Clock = std::chrono::steady_clock;

const Clock::time_point process_start = Clock::now();

double ms_since_start(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - process_start).count();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::atomic<bool> stop_requested{false};
void request_stop(int) { stop_requested = true; }
std::atomic<bool> dump_requested{false};
void request_dump(int) { dump_requested = true; }

void line(const std::string& text) {
    std::printf("probe %s\n", text.c_str());
    std::fflush(stdout);
}

std::string fmt(const char* format, double a, double b = 0, double c = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

std::string peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string row; std::getline(status, row);) {
        if (row.rfind("VmHWM:", 0) == 0) return row.substr(row.find_first_not_of(" \t", 6));
    }
    return "unknown";
}

// How late a stop request or a due bin or tick may be seen.
constexpr std::chrono::milliseconds PUMP_WAIT{100};

struct Probe {
    EngineHandle handle;
    std::string id;
    std::string password;
    Clock::time_point deadline;
    bool authed = false;
    bool ticks = false;
    Clock::time_point next_tick{};
    std::uint64_t tick_count = 0;
    bool hold = false;
    std::optional<std::string> dump_path;
    std::optional<RgbaFrame> newest;
    // Frame counts at whole seconds of the window, for the steady rate.
    std::vector<std::pair<Clock::time_point, std::uint64_t>> bins;
    Clock::time_point next_bin = Clock::time_point::max();
    // The longest time the frame count stood still inside the window (to within PUMP_WAIT).
    std::uint64_t last_count = 0;
    Clock::time_point last_change{};
    Clock::duration longest_gap{};

    // Handles what has arrived within `wait`; false once the session is over for good.
    bool pump(std::chrono::milliseconds wait) {
        auto event = handle.events.recv_for(wait);
        if (!event) return true;
        if (const auto* server = std::get_if<ui_event::Server>(&*event)) {
            // A session already let in goes on peer to peer when the server comes back; dialling
            // again would replace it.
            if (std::holds_alternative<server_status::Online>(server->status) && !authed) {
                handle.commands.send(ui_command::Connect{id});
                line(fmt("dialled ms=%.1f", ms_since_start(Clock::now())));
            }
            return true;
        }
        const auto* session = std::get_if<ui_event::Session>(&*event);
        if (!session) return true;
        if (const auto* need = std::get_if<session_status::NeedPassword>(&session->status)) {
            if (need->wrong) {
                line("FAIL wrong password");
                return false;
            }
            handle.commands.send(ui_command::Password{password});
        } else if (std::holds_alternative<session_status::Connected>(session->status)) {
            authed = true;
            line(fmt("authed ms=%.1f", ms_since_start(Clock::now())));
        } else if (const auto* ended = std::get_if<session_status::Ended>(&session->status)) {
            line("FAIL closed: " + ended->reason);
            return false;
        }
        return true;
    }

    std::uint64_t frames() const { return handle.viewer->frames_received.load(); }

    // Keeps handling events until `until` (a held window: until asked to stop); false when
    // the session ended or the deadline passed.
    bool pump_until(Clock::time_point until, bool held = false) {
        while (held ? !stop_requested.load() : Clock::now() < until) {
            if (!held && Clock::now() >= deadline) {
                line("FAIL timeout");
                return false;
            }
            // Events wake it at once; only a stop, bin or tick waits, never more than PUMP_WAIT.
            // No finer polling: this process's CPU is one of the figures.
            if (!pump(PUMP_WAIT)) return false;
            note_gap();
            if (ticks && Clock::now() >= next_tick) tick();
            if (dump_path && dump_requested.exchange(false)) dump();
            if (Clock::now() >= next_bin) {
                bins.emplace_back(Clock::now(), frames());
                next_bin += std::chrono::seconds(1);
            }
        }
        return true;
    }

    void start_gaps(Clock::time_point t0, std::uint64_t count) {
        last_change = t0;
        last_count = count;
    }

    void note_gap() {
        if (last_change == Clock::time_point{}) return;
        const auto now = Clock::now();
        longest_gap = std::max(longest_gap, now - last_change);
        if (const auto count = frames(); count != last_count) {
            last_count = count;
            last_change = now;
        }
    }

    // The median rate over the window's whole seconds: a catch-up burst after a stall lands
    // in one or two of them and does not move it.
    double steady_fps() const {
        std::vector<double> rates;
        for (std::size_t i = 1; i < bins.size(); ++i) {
            rates.push_back(double(bins[i].second - bins[i - 1].second) / seconds(bins[i].first - bins[i - 1].first));
        }
        if (rates.empty()) return 0;
        std::sort(rates.begin(), rates.end());
        return rates[rates.size() / 2];
    }

    void dump() {
        if (auto frame = handle.viewer->frame.take()) newest = std::move(frame);
        if (!newest) return line("dump-failed no frame");
        std::ofstream out(*dump_path, std::ios::binary);
        out << newest->width << ' ' << newest->height << '\n';
        for (std::uint64_t y = 0; y < newest->height; ++y) {
            out.write(reinterpret_cast<const char*>(newest->row(y)), std::streamsize(newest->width * 4));
        }
        out.close();
        line(out ? "dumped" : "dump-failed write");
    }

    void tick() {
        next_tick = Clock::now() + std::chrono::seconds(1);
        ++tick_count;
        line(fmt("tick n=%.0f frames=%.0f ms=%.1f", double(tick_count), double(frames()), ms_since_start(Clock::now())));
        const double x = double(tick_count % 100) / 100.0;
        handle.commands.send(ui_command::Input{protocol::peer_msg::Mm{x, 0.5}});
    }
};

const char* colour_class(const RgbaFrame& frame) {
    if (frame.width == 0 || frame.height == 0) return "other";
    const std::uint32_t pixel = frame.pixel(frame.width / 4, frame.height / 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&pixel);  // red, green, blue, 255
    if (bytes[0] > 160 && bytes[1] < 96 && bytes[2] < 96) return "red";
    if (bytes[2] > 160 && bytes[0] < 96 && bytes[1] < 96) return "blue";
    return "other";
}

// Takes every new frame as it is stored and prints each change of colour class.
class ColourWatch {
public:
    explicit ColourWatch(EngineHandle& handle) : viewer_(handle.viewer), waker_(handle.waker) {
        set_waker(*handle.waker, [this] {
            {
                std::lock_guard guard(lock_);
                ++wakes_;
            }
            changed_.notify_one();
        });
        thread_ = std::thread([this] { run(); });
    }
    ~ColourWatch() {
        set_waker(*waker_, {});
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

private:
    void run() {
        std::string last;
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [&] { return done_ || wakes_ != seen; });
                if (done_) return;
                seen = wakes_;
            }
            auto frame = viewer_->frame.take();
            if (!frame) continue;
            const auto now = Clock::now();
            const std::string name = colour_class(*frame);
            if (name == last) continue;
            last = name;
            line("colour name=" + name +
                 fmt(" mono_ms=%.3f", std::chrono::duration<double, std::milli>(now.time_since_epoch()).count()));
        }
    }

    ViewerSharedRef viewer_;
    UiWakerRef waker_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t wakes_ = 0;
    bool done_ = false;
    std::thread thread_;
};

std::optional<TransferStatus> transfer_of(ViewerShared& viewer) {
    return viewer.transfer.snapshot();
}

int run(const Args& args) {
    const auto id = flag_value(args, "--connect");
    const auto server = flag_value(args, "--server");
    if (!id || !server) {
        std::fprintf(stderr, "usage: nelvora-stream-probe --connect <id> --password <pw> --server <url>\n"
                             "         [--warmup s] [--seconds s] [--send path] [--timeout s] [--ticks]\n"
                             "         [--hold] [--colours] [--dump-frame path]\n");
        return 2;
    }
    const auto warmup = std::chrono::seconds(parse_u64(flag_value(args, "--warmup").value_or("1")).value_or(1));
    const auto window = std::chrono::seconds(parse_u64(flag_value(args, "--seconds").value_or("10")).value_or(10));
    const auto timeout = std::chrono::seconds(parse_u64(flag_value(args, "--timeout").value_or("60")).value_or(60));
    const auto send_path = flag_value(args, "--send");

    EngineOptions options;
    options.server_override = server;
    options.no_window = true;
    Probe probe{start_engine(options), *id, flag_value(args, "--password").value_or(""), process_start + timeout};
    probe.ticks = has_flag(args, "--ticks");
    probe.hold = has_flag(args, "--hold");
    probe.dump_path = flag_value(args, "--dump-frame");
    std::signal(SIGUSR1, request_dump);
    std::signal(SIGTERM, request_stop);
    std::signal(SIGINT, request_stop);
    std::optional<ColourWatch> colours;
    if (has_flag(args, "--colours")) colours.emplace(probe.handle);

    // Fine polling here only: the first frame's time is one of the figures.
    while (probe.frames() == 0) {
        if (Clock::now() >= probe.deadline) {
            line("FAIL timeout before the first frame");
            return 1;
        }
        if (!probe.pump(std::chrono::milliseconds(2))) return 1;
    }
    const auto first = Clock::now();
    line(fmt("first-frame ms=%.1f", ms_since_start(first)));

    if (!probe.pump_until(first + warmup)) return 1;
    const auto t0 = Clock::now();
    const auto f0 = probe.frames();
    const double cpu0 = own_cpu_seconds();
    line(fmt("window-start ms=%.1f", ms_since_start(t0)));
    probe.bins.emplace_back(t0, f0);
    probe.start_gaps(t0, f0);
    probe.next_bin = t0 + std::chrono::seconds(1);
    if (!probe.pump_until(t0 + window, probe.hold)) return 1;
    const auto t1 = Clock::now();
    const auto f1 = probe.frames();
    const double cpu1 = own_cpu_seconds();
    const double span = seconds(t1 - t0);
    line(fmt("stream frames=%.0f seconds=%.3f fps=%.2f", double(f1 - f0), span, double(f1 - f0) / span) +
         fmt(" cpu_per_s=%.3f steady_fps=%.2f max_gap_ms=%.0f", (cpu1 - cpu0) / span, probe.steady_fps(),
             std::chrono::duration<double, std::milli>(probe.longest_gap).count()));
    const auto [width, height] = probe.handle.viewer->read_frame_size();
    line(fmt("size=%.0fx%.0f", double(width), double(height)));

    int code = 0;
    if (send_path) {
        const auto start = Clock::now();
        probe.handle.commands.send(ui_command::SendFiles{{std::filesystem::path(*send_path)}});
        std::optional<TransferStatus> status;
        for (;;) {
            probe.pump(std::chrono::milliseconds(20));
            status = transfer_of(*probe.handle.viewer);
            if ((status && status->done) || Clock::now() >= probe.deadline) break;
        }
        const double took = seconds(Clock::now() - start);
        const bool ok = status && status->done && !status->failed;
        const double bytes = status ? double(status->bytes_sent) : 0;
        line(fmt("transfer ok=%.0f bytes=%.0f seconds=%.3f", ok ? 1 : 0, bytes, took) +
             fmt(" mib_per_s=%.2f", bytes / (1024.0 * 1024.0) / took) +
             " note=" + (status ? status->note : std::string()));
        if (!ok) code = 1;
    }

    line("peak-rss " + peak_rss_kib());
    probe.handle.commands.send(ui_command::Disconnect{});
    // Lets the engine send its hang-up before the process ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Started where the program starts it, so the figures are the program's.
    nelvora::prepare_gst_environment();
    const nelvora::RsaKeyAhead key_ahead;
    if (!nelvora::init_gstreamer()) return 1;
    const int code = run(nelvora::Args(argv + 1, argv + argc));
    // The engine stops once run() dropped its handle; exit handlers must not tear GStreamer
    // down under it.
    nelvora::wait_for_engines(std::chrono::seconds(5));
    return code;
}

// A link cut in one direction only: each side still hears the other, or the other still hears
// it, but its own consent checks go unanswered, so both sides end within 30 s. Both processes
// share the namespace, so a rule on the host's UDP ports picks the direction: packets from them
// are the host's to the controller, packets to them the controller's to the host.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "e2e/e2e_setup.h"
#include "e2e/namespaced_host.h"
#include "e2e/link_rules.h"

using namespace nelvora::e2e;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

struct Cut {
    const char* name;
    const char* match;  // nft's match on the host's ports
};

struct OneWayCut : testing::TestWithParam<Cut> {
    TempDir dir;
    OnlineHost online;

    void SetUp() override { start_namespaced_host(dir, online); }
};

double seconds_after(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

TEST_P(OneWayCut, EndsBothSidesWithinThirtySeconds) {
    auto probe = start_probe(online, dir.path() + "/c1", {"--seconds", "120", "--timeout", "120", "--ticks"});
    ASSERT_TRUE(probe->wait_line("^probe window-start", 30s)) << probe->err();
    ASSERT_TRUE(online.host->wait_line(R"(^session: \S+ connected$)", 5s));
    ASSERT_TRUE(probe->wait_line(R"(^probe tick )", 5s)) << probe->err();
    const std::string ports = udp_ports_of(online.host->pid());
    ASSERT_FALSE(ports.empty()) << "the host has no UDP socket";

    LinkRule cut(std::string("udp ") + GetParam().match + " " + ports + " drop", Hook::Input);
    ASSERT_TRUE(cut.ok()) << "nft refused the rule";
    const auto start = Clock::now();
    // The far side's packets go on arriving for a while on one side: a session must not take
    // them for consent. Each side is waited for in turn, from the same start.
    const auto limit = std::chrono::seconds(30 * test_slowdown());
    ASSERT_TRUE(online.host->wait_line(R"(^session: \S+ disconnected$)", limit)) << online.host->err();
    const double host_s = seconds_after(start);
    const auto left = limit - std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    ASSERT_TRUE(probe->wait_line(R"(^probe FAIL )", std::max(left, 1s))) << probe->err();
    const double controller_s = seconds_after(start);
    RecordProperty("host_ended_s", std::to_string(host_s));
    RecordProperty("controller_ended_s", std::to_string(controller_s));
    std::printf("%s: host ended after %.1f s, controller after %.1f s\n", GetParam().name, host_s, controller_s);
}

INSTANTIATE_TEST_SUITE_P(Directions, OneWayCut,
                         testing::Values(Cut{"HostToController", "sport"}, Cut{"ControllerToHost", "dport"}),
                         [](const auto& info) { return std::string(info.param.name); });

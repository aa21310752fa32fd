#pragma once
// The online host of a test that changes the network's rules, which it may do only inside the
// private network namespace.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/e2e_setup.h"

namespace nelvora::e2e {

inline void start_namespaced_host(const TempDir& dir, OnlineHost& online) {
    const char* in_netns = std::getenv("NELVORA_IN_NETNS");
    ASSERT_TRUE(in_netns && std::string(in_netns) == "1") << "needs the private network namespace";
    online = start_online_host(dir, dir.path() + "/host");
    ASSERT_FALSE(online.id.empty()) << (online.host ? online.host->err() : "no server");
}

}  // namespace nelvora::e2e

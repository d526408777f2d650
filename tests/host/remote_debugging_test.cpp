// Which DevTools settings survive: only those that bind a loopback address.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/remote_debugging.h"

namespace kelvora {
namespace {

TEST(RemoteDebugging, TheVariableKeepsOnlyLoopbackAddresses) {
    // clang-format off
    const std::vector<std::pair<std::string, bool>> cases = {
        {"9222", true},            // the engine binds 127.0.0.1
        {"127.0.0.1:9222", true},
        {"127.8.9.10:9222", true},
        {"::1:9222", true},
        {"[::1]:9222", true},
        {"0.0.0.0:9222", false},
        {":::9222", false},
        {"[::]:9222", false},
        {"192.168.2.14:9222", false},
        {"localhost:9222", false},  // a name, resolved elsewhere
        {"127.1:9222", false},
        {"127.0.0.256:9222", false},
        {"127.0.0.1.5:9222", false},
        {"1127.0.0.1:9222", false},
        {":9222", false},
    };
    // clang-format on
    for (const auto& [value, kept] : cases) {
        const auto result = loopback_remote_debugging(value);
        EXPECT_EQ(result.has_value(), kept) << value;
        if (kept) {
            EXPECT_EQ(*result, value);
        }
    }
}

TEST(RemoteDebugging, SwitchesWithAnOutsideAddressLoseThePortToo) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--log-level=3 --remote-debugging-port=9222", "--log-level=3 --remote-debugging-port=9222"},
        {"--remote-debugging-port=9222 --remote-debugging-address=127.0.0.1",
         "--remote-debugging-port=9222 --remote-debugging-address=127.0.0.1"},
        {"--remote-debugging-port=9222 --remote-debugging-address=0.0.0.0 --process-per-site",
         "--process-per-site"},
        {"-remote-debugging-address=10.0.0.1  -remote-debugging-port=1", ""},
        {"--remote-debugging-address=::  --remote-debugging-port=1 --remote-debugging-portal=x",
         "--remote-debugging-portal=x"},
        {"--remote-debugging-address --remote-debugging-port=1", ""},
    };
    // clang-format on
    for (const auto& [flags, kept] : cases)
        EXPECT_EQ(loopback_debugging_flags(flags), kept) << flags;

    EXPECT_EQ(loopback_debugging_switches(
                  {"--remote-debugging-address=0.0.0.0", "--remote-debugging-port=9", "x"}),
              std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace kelvora

// The web engine's DevTools port, which drives the program without asking,
// kept to the loopback interface: no other machine may ever reach it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// 127.0.0.0/8 written as a dotted quad, or ::1 (bracketed or not).
bool is_loopback_address(std::string_view address);

// QTWEBENGINE_REMOTE_DEBUGGING is "port" (the engine binds 127.0.0.1) or
// "address:port". Answers the value to keep, or nothing when the address is
// not loopback.
std::optional<std::string> loopback_remote_debugging(std::string_view value);

// Chromium switches (from QTWEBENGINE_CHROMIUM_FLAGS or the command line):
// when a --remote-debugging-address names anything but loopback, that switch
// and every --remote-debugging-port go. The port alone binds 127.0.0.1.
std::vector<std::string> loopback_debugging_switches(std::vector<std::string> switches);

// The same for a space-separated switch list.
std::string loopback_debugging_flags(std::string_view flags);

}  // namespace kelvora

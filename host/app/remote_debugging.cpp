#include "app/remote_debugging.h"

#include <algorithm>

namespace kelvora {
namespace {

bool is_ipv4_loopback(std::string_view text) {
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t end = text.find('.', at);
        std::string_view part =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (part.empty() || part.size() > 3) return false;
        if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (std::stoi(std::string(part)) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return parts == 4;
}

// "--name=value" or "-name=value" (Chromium takes both): the value, when the
// switch is `name`.
std::optional<std::string_view> switch_value(std::string_view argument, std::string_view name) {
    if (argument.starts_with("--"))
        argument.remove_prefix(2);
    else if (argument.starts_with("-"))
        argument.remove_prefix(1);
    else
        return std::nullopt;
    if (!argument.starts_with(name)) return std::nullopt;
    argument.remove_prefix(name.size());
    if (argument.empty()) return argument;
    if (argument.front() != '=') return std::nullopt;
    argument.remove_prefix(1);
    return argument;
}

}  // namespace

bool is_loopback_address(std::string_view address) {
    if (address == "::1" || address == "[::1]") return true;
    return is_ipv4_loopback(address);
}

std::optional<std::string> loopback_remote_debugging(std::string_view value) {
    const auto colon = value.rfind(':');
    if (colon == std::string_view::npos) return std::string(value);
    if (!is_loopback_address(value.substr(0, colon))) return std::nullopt;
    return std::string(value);
}

std::vector<std::string> loopback_debugging_switches(std::vector<std::string> switches) {
    const bool elsewhere = std::any_of(switches.begin(), switches.end(), [](const std::string& s) {
        auto address = switch_value(s, "remote-debugging-address");
        return address && !is_loopback_address(*address);
    });
    if (!elsewhere) return switches;
    std::erase_if(switches, [](const std::string& s) {
        return switch_value(s, "remote-debugging-address") ||
               switch_value(s, "remote-debugging-port");
    });
    return switches;
}

std::string loopback_debugging_flags(std::string_view flags) {
    std::vector<std::string> switches;
    std::size_t at = 0;
    while (at < flags.size()) {
        const std::size_t start = flags.find_first_not_of(" \t\n", at);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(flags.find_first_of(" \t\n", start), flags.size());
        switches.emplace_back(flags.substr(start, end - start));
        at = end;
    }
    std::string joined;
    for (const auto& s : loopback_debugging_switches(std::move(switches))) {
        if (!joined.empty()) joined += ' ';
        joined += s;
    }
    return joined;
}

}  // namespace kelvora

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "platform/xdg_linux.h"

namespace kelvora::platform {
namespace {

// The XDG Base Directory rules ignore relative values.
std::optional<std::filesystem::path> absolute_from_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> home_folder() {
    if (auto home = absolute_from_env("HOME")) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> xdg_config_home() {
    if (auto config = absolute_from_env("XDG_CONFIG_HOME")) return *config;
    if (auto home = home_folder()) return *home / ".config";
    return fail(
        "Cannot determine the configuration folder: neither XDG_CONFIG_HOME nor HOME "
        "names an absolute path");
}

Result<std::filesystem::path> app_data_folder(const std::string& identifier) {
    auto base = xdg_config_home();
    if (!base) return base;
    std::filesystem::path folder = base.value() / identifier;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(error.message());
    if (!std::filesystem::is_directory(folder, error))
        return fail(std::make_error_code(std::errc::not_a_directory).message());
    return folder;
}

Result<std::filesystem::path> app_state_folder(const std::string& identifier) {
    if (auto state = absolute_from_env("XDG_STATE_HOME")) return *state / identifier;
    if (auto home = home_folder()) return *home / ".local" / "state" / identifier;
    return fail(
        "Cannot determine the state folder: neither XDG_STATE_HOME nor HOME names an "
        "absolute path");
}

Result<std::filesystem::path> executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail(error.message());
    return path;
}

}  // namespace kelvora::platform

// The login item as an XDG autostart entry: ~/.config/autostart/<product>.desktop.
// Desktop sessions that follow the XDG Autostart rules start it at logon;
// `Hidden=true` or `X-GNOME-Autostart-enabled=false` switch it off without
// removing it (what a session's start-up settings dialog writes).
#include <cerrno>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "platform/small_file.h"
#include "platform/xdg_linux.h"

namespace kelvora::platform {
namespace {

// An entry we write is a few hundred bytes.
constexpr std::size_t max_entry_bytes = 64 * 1024;

Result<std::filesystem::path> entry_path(const std::string& product_name) {
    auto base = xdg_config_home();
    if (!base) return base;
    return base.value() / "autostart" / (product_name + ".desktop");
}

// Why a session could not start `program` from an Exec line, if it could not.
// The two readers of autostart entries disagree on quoting and escapes, so a
// path survives both only without the characters either one treats
// specially: GLib checks the program exists with `%%` still doubled but drops
// a single `%` when it starts it; systemd's generator reads a backslash twice
// over, and systemd refuses to start an executable whose name holds a quote,
// a backslash or a control character (`$` and the backtick reach it as
// backslash escapes).
std::optional<std::string> unrepresentable(const std::string& program) {
    if (!is_utf8(program)) return "is not valid UTF-8";
    for (char c : program) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return "holds a control character";
        if (c == '%' || c == '\\' || c == '"' || c == '\'' || c == '$' || c == '`')
            return std::string("holds the character `") + c + "`";
    }
    return std::nullopt;
}

// Quoted, so that spaces and shell characters stay part of the one argument;
// the characters that would need escapes never get this far.
std::string exec_value(const std::string& program) { return "\"" + program + "\""; }

std::string trim(const std::string& text) {
    const char* space = " \t\r";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace

SystemAutostart::SystemAutostart(std::string product_name, std::filesystem::path executable)
    : product_name_(std::move(product_name)), executable_(std::move(executable)) {}

Result<bool> SystemAutostart::is_registered() {
    auto path = entry_path(product_name_);
    if (!path) return fail(path.error());

    // A session reads the entry only if it is a regular file; anything else
    // under the name (a FIFO, a folder, a huge file) starts nothing.
    const SmallFile file = read_small_file(path.value(), max_entry_bytes);
    if (file.kind == SmallFile::Kind::missing || file.kind == SmallFile::Kind::unusable)
        return false;
    if (file.kind == SmallFile::Kind::error) return fail(file.error);
    std::istringstream in(file.text);

    bool in_entry_group = false;
    bool hidden = false;
    bool enabled = true;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_entry_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry_group) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));
        if (key == "Hidden")
            hidden = value == "true";
        else if (key == "X-GNOME-Autostart-enabled")
            enabled = value != "false";
    }
    // An entry naming a path no session can start (one written by an older
    // version) starts nothing.
    return !hidden && enabled && !unrepresentable(executable_.string());
}

Status SystemAutostart::register_item() {
    auto path = entry_path(product_name_);
    if (!path) return fail(path.error());

    if (auto reason = unrepresentable(executable_.string())) {
        return fail(
            "Cannot make " + product_name_ + " start at logon: its path " + executable_.string() +
            " " + *reason +
            ", and desktop sessions cannot start a program from such a path. "
            "Move it to a folder whose path has none of % \\ \" ' $ ` and no control characters.");
    }
    std::error_code error;
    std::filesystem::create_directories(path.value().parent_path(), error);
    if (error) return fail(error.message());

    std::string content;
    content += "[Desktop Entry]\n";
    content += "Type=Application\n";
    content += "Name=" + product_name_ + "\n";
    content += "Exec=" + exec_value(executable_.string()) + "\n";
    // Sessions skip an entry whose TryExec program is gone, so a login item
    // left behind when the program is uninstalled starts nothing. (The path
    // holds nothing that a desktop-file string would have to escape.)
    content += "TryExec=" + executable_.string() + "\n";
    content += "Terminal=false\n";
    content += "X-GNOME-Autostart-enabled=true\n";
    return platform::replace_file_atomically(path.value(), content);
}

Status SystemAutostart::unregister_item() {
    auto path = entry_path(product_name_);
    if (!path) return fail(path.error());
    std::error_code error;
    std::filesystem::remove(path.value(), error);  // a missing entry is not an error
    if (error) return fail(error.message());
    return {};
}

}  // namespace kelvora::platform

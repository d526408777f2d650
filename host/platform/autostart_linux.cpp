// The login item as an XDG autostart entry: ~/.config/autostart/<product>.desktop.
// Desktop sessions that follow the XDG Autostart rules start it at logon;
// `Hidden=true` or `X-GNOME-Autostart-enabled=false` switch it off without
// removing it (what a session's start-up settings dialog writes).
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "platform/xdg_linux.h"

namespace kelvora::platform {
namespace {

Result<std::filesystem::path> entry_path(const std::string& product_name) {
    auto base = xdg_config_home();
    if (!base) return base;
    return base.value() / "autostart" / (product_name + ".desktop");
}

// A string value of a desktop file: `\` doubled, control characters as \n,
// \t, \r.
std::string string_value(const std::string& text) {
    std::string value;
    for (char c : text) {
        switch (c) {
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\t': value += "\\t"; break;
            case '\r': value += "\\r"; break;
            default: value += c;
        }
    }
    return value;
}

// Exec by the freedesktop.org desktop-entry rules: the path becomes one quoted
// argument (inside double quotes, `"`, backtick, `$` and `\` take a
// backslash), `%` is doubled so it is not read as a field code, and then the
// whole value gets the string escapes of a desktop file, since readers undo
// those before the quoting.
std::string exec_value(const std::string& program) {
    std::string quoted = "\"";
    for (char c : program) {
        switch (c) {
            case '"': case '`': case '$': case '\\': quoted += '\\'; quoted += c; break;
            case '%': quoted += "%%"; break;
            default: quoted += c;
        }
    }
    quoted += '"';
    return string_value(quoted);
}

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

    std::error_code error;
    if (!std::filesystem::exists(path.value(), error)) {
        if (error) return fail(error.message());
        return false;
    }
    std::ifstream in(path.value(), std::ios::binary);
    if (!in) return fail(std::generic_category().message(errno ? errno : EIO));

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
        if (key == "Hidden") hidden = value == "true";
        else if (key == "X-GNOME-Autostart-enabled") enabled = value != "false";
    }
    if (in.bad()) return fail(std::generic_category().message(EIO));
    return !hidden && enabled;
}

Status SystemAutostart::register_item() {
    auto path = entry_path(product_name_);
    if (!path) return fail(path.error());

    std::error_code error;
    std::filesystem::create_directories(path.value().parent_path(), error);
    if (error) return fail(error.message());

    std::string content;
    content += "[Desktop Entry]\n";
    content += "Type=Application\n";
    content += "Name=" + product_name_ + "\n";
    content += "Exec=" + exec_value(executable_.string()) + "\n";
    // Sessions skip an entry whose TryExec program is gone, so a login item
    // left behind when the program is uninstalled starts nothing.
    content += "TryExec=" + string_value(executable_.string()) + "\n";
    content += "Terminal=false\n";
    content += "X-GNOME-Autostart-enabled=true\n";
    return replace_file_atomically(path.value(), content);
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

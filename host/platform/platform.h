// Operating-system services the host needs beyond the window shell: the
// application data folder and the login item. One implementation file per
// operating system is compiled in (app_folder_linux.cpp / app_folder_win.cpp,
// autostart_linux.cpp / autostart_win.cpp). These files use no Qt; x11.h is the
// one Qt-facing exception.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace kelvora::platform {

// The per-user configuration folder joined with `identifier`, created with any
// missing parents. Linux: $XDG_CONFIG_HOME (else ~/.config). Windows: the
// roaming application-data known folder.
Result<std::filesystem::path> app_data_folder(const std::string& identifier);
// The folder of the program's own state (the trace of failures), per user and
// machine: $XDG_STATE_HOME (else ~/.local/state) joined with the identifier
// on Linux, the local application data folder on Windows. Not created here.
Result<std::filesystem::path> app_state_folder(const std::string& identifier);

// Picks the window system before Qt starts: in a Wayland session that also
// offers X11 (Xwayland) and where the user set no QT_QPA_PLATFORM, X11.
void choose_window_system();

// Has the C library's allocator keep few per-thread pools, in this process and
// in the web engine's processes it starts (they inherit the setting). A user's
// own allocator settings stand.
void tune_allocator();

// The full path of the running executable.
Result<std::filesystem::path> executable_path();

// The login item that starts the program at the user's logon, named with the
// product name. It counts as registered when it exists and its start-up
// approval is not switched off.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_registered() = 0;
    virtual Status register_item() = 0;
    virtual Status unregister_item() = 0;
};

// The login item of this operating system for `product_name`, starting
// `executable` with no arguments.
class SystemAutostart final : public Autostart {
public:
    SystemAutostart(std::string product_name, std::filesystem::path executable);
    Result<bool> is_registered() override;
    Status register_item() override;
    Status unregister_item() override;

private:
    std::string product_name_;
    std::filesystem::path executable_;
};

}  // namespace kelvora::platform

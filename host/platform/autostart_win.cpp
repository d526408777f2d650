// Windows: the login item is a value named after the product under the
// current user's Run key, holding the quoted executable path. Task Manager's
// start-up switch for it is a 12-byte value of the same name under
// Explorer\StartupApproved\Run: Windows writes 02 (or 06) as first byte when
// the item is enabled and 03 (or 07), followed by the time it was switched
// off, when it is disabled, so the low bit of the first byte is the switch.
// A Run value without an approval entry has never been switched off and is
// started at logon.
#include "platform/platform.h"
#include "platform/windows_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kelvora::platform {
namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Approved, with the 8-byte "switched off at" time left zero as Windows does.
constexpr std::array<BYTE, 12> approved_enabled{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

bool missing(LSTATUS code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (handle_) RegCloseKey(handle_);
    }
    HKEY* out() { return &handle_; }
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

// Whether the value exists under the key; a missing key counts as a missing
// value. `data` receives its bytes when asked for.
Result<bool> read_value(const wchar_t* subkey, const std::wstring& name, std::vector<BYTE>* data) {
    Key key;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_QUERY_VALUE, key.out());
    if (missing(status)) return false;
    if (status != ERROR_SUCCESS) return system_failure(status);
    for (;;) {
        DWORD size = data ? static_cast<DWORD>(data->size()) : 0;
        status = RegQueryValueExW(key.get(), name.c_str(), nullptr, nullptr,
                                  data && !data->empty() ? data->data() : nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND) return false;
        if (status == ERROR_MORE_DATA && data) {
            data->resize(size);
            continue;
        }
        if (status != ERROR_SUCCESS) return system_failure(status);
        if (data) data->resize(size);
        return true;
    }
}

Status write_value(const wchar_t* subkey, const std::wstring& name, DWORD type, const BYTE* bytes,
                   DWORD size) {
    Key key;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) return system_failure(status);
    status = RegSetValueExW(key.get(), name.c_str(), 0, type, bytes, size);
    if (status != ERROR_SUCCESS) return system_failure(status);
    return {};
}

Status delete_value(const wchar_t* subkey, const std::wstring& name) {
    Key key;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_SET_VALUE, key.out());
    if (missing(status)) return {};
    if (status != ERROR_SUCCESS) return system_failure(status);
    status = RegDeleteValueW(key.get(), name.c_str());
    if (status != ERROR_SUCCESS && !missing(status)) return system_failure(status);
    return {};
}

Result<std::wstring> value_name(const std::string& product_name) {
    std::wstring name;
    if (!to_wide(product_name, name)) return system_failure(ERROR_NO_UNICODE_TRANSLATION);
    // An empty name would address the key's default value, which is not ours.
    if (name.empty()) return system_failure(ERROR_INVALID_NAME);
    return name;
}

}  // namespace

SystemAutostart::SystemAutostart(std::string product_name, std::filesystem::path executable)
    : product_name_(std::move(product_name)), executable_(std::move(executable)) {}

Result<bool> SystemAutostart::is_registered() {
    const auto name = value_name(product_name_);
    if (!name) return fail(name.error());
    const auto present = read_value(run_key, *name, nullptr);
    if (!present || !*present) return present;
    std::vector<BYTE> approval(16);
    const auto approved_present = read_value(approved_key, *name, &approval);
    if (!approved_present) return fail(approved_present.error());
    if (!*approved_present || approval.empty()) return true;
    return (approval[0] & 0x01) == 0;
}

Status SystemAutostart::register_item() {
    const auto name = value_name(product_name_);
    if (!name) return fail(name.error());
    // Windows starts the login item from its own working folder, so anything
    // but a full path would start nothing (or something else).
    if (!executable_.is_absolute()) return system_failure(ERROR_BAD_PATHNAME);
    // Quoted, so that a path with spaces ("C:\Program Files\...") starts this
    // program and not the first word of it. No arguments follow.
    const std::wstring command = L"\"" + executable_.native() + L"\"";
    // The approval goes first: should the Run value then fail, an approval
    // entry alone starts nothing, whereas a Run value left with an old
    // "disabled" approval would look registered-but-off to the user.
    if (Status approved = write_value(approved_key, *name, REG_BINARY, approved_enabled.data(),
                                      static_cast<DWORD>(approved_enabled.size()));
        !approved)
        return approved;
    return write_value(run_key, *name, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

Status SystemAutostart::unregister_item() {
    const auto name = value_name(product_name_);
    if (!name) return fail(name.error());
    // The Run value goes first: once it is gone the item is unregistered,
    // whatever becomes of its approval entry.
    if (Status removed = delete_value(run_key, *name); !removed) return removed;
    return delete_value(approved_key, *name);
}

}  // namespace kelvora::platform

// Windows: the application data folder lives in the user's roaming
// application-data known folder, so the preferences follow a roaming profile.
// Everything here speaks UTF-16 to the system; the rest of the host speaks
// UTF-8, and failures carry the system's own message for the error code.
#include "platform/platform.h"
#include "platform/windows_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace kelvora::platform {
namespace {

bool is_directory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// CreateDirectoryW one level at a time, so every failure comes with its own
// Win32 code. A folder that appears meanwhile (a second instance starting at
// the same moment) is success, not an error.
Status create_folder_with_parents(const std::filesystem::path& folder) {
    const std::wstring native = folder.native();
    if (is_directory(native)) return {};
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && parent != folder.root_path()) {
        if (Status made = create_folder_with_parents(parent); !made) return made;
    }
    if (CreateDirectoryW(native.c_str(), nullptr)) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_directory(native)) return {};
    return system_failure(error);
}

// The identifier's folder inside a known folder of the user's. The identifier
// names exactly one folder there; a separator or a dot name would place the
// files somewhere else.
Result<std::filesystem::path> folder_in(REFKNOWNFOLDERID known, const std::string& identifier) {
    std::wstring name;
    if (!to_wide(identifier, name)) return system_failure(ERROR_NO_UNICODE_TRANSLATION);
    if (name.empty() || name == L"." || name == L".." ||
        name.find_first_of(L"\\/:") != std::wstring::npos)
        return system_failure(ERROR_INVALID_NAME);

    PWSTR base = nullptr;
    const HRESULT result = SHGetKnownFolderPath(known, KF_FLAG_DEFAULT, nullptr, &base);
    if (FAILED(result)) {
        CoTaskMemFree(base);
        return system_failure(static_cast<DWORD>(result));
    }
    std::filesystem::path folder(base);
    CoTaskMemFree(base);
    return folder / name;
}

}  // namespace

Result<std::filesystem::path> app_data_folder(const std::string& identifier) {
    auto folder = folder_in(FOLDERID_RoamingAppData, identifier);
    if (!folder) return folder;
    if (Status made = create_folder_with_parents(*folder); !made) return fail(made.error());
    return folder;
}

Result<std::filesystem::path> app_state_folder(const std::string& identifier) {
    return folder_in(FOLDERID_LocalAppData, identifier);
}

Result<std::filesystem::path> executable_path() {
    // GetModuleFileNameW truncates silently to the buffer it gets, so grow the
    // buffer until the whole path fits (paths may exceed MAX_PATH).
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return system_failure(GetLastError());
        if (length < size) return std::filesystem::path(std::wstring(buffer.data(), length));
        if (size >= 32768 * 2) return system_failure(ERROR_INSUFFICIENT_BUFFER);
        buffer.resize(static_cast<size_t>(size) * 2);
    }
}

}  // namespace kelvora::platform

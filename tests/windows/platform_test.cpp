// Checks of the Windows platform layer and of the executable's resources,
// cross-compiled with MinGW-w64 and run under Wine in a throw-away prefix
// (run.sh). It works on the real registry and file system of that prefix,
// so it must never be run on a Windows user's own account: it rewrites the
// "Kelvora" login item.
//
// Prints one "ok"/"not ok" line per check and exits 1 when any failed. The
// last step leaves a login item with a path containing spaces registered, so
// that run.sh can read the stored value back from the prefix's registry file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace {

using kelvora::Status;
using kelvora::platform::SystemAutostart;

int failures = 0;

void check(bool passed, const std::string& name, const std::string& detail = {}) {
    if (passed) {
        std::printf("ok - %s\n", name.c_str());
    } else {
        ++failures;
        std::printf("not ok - %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    std::fflush(stdout);
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

struct RegValue {
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

// Reads a value straight from the registry, independently of the code under test.
std::optional<RegValue> read_value(const wchar_t* key, const wchar_t* name) {
    RegValue value;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, nullptr,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                     value.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.bytes.resize(size);
    return value;
}

std::wstring as_string(const RegValue& value) {
    std::wstring text(reinterpret_cast<const wchar_t*>(value.bytes.data()),
                      value.bytes.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

void write_binary(const wchar_t* key, const wchar_t* name, const std::vector<BYTE>& bytes) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_BINARY, bytes.data(),
                    static_cast<DWORD>(bytes.size()));
}

void write_string(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void delete_value(const wchar_t* key, const wchar_t* name) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
}

std::string describe(const kelvora::Result<bool>& result) {
    if (!result) return "failed: " + result.error();
    return *result ? "true" : "false";
}

// ---------------------------------------------------------------------------

void test_executable_path() {
    const auto path = kelvora::platform::executable_path();
    check(path.ok(), "executable_path answers", path.ok() ? "" : path.error());
    if (!path) return;
    wchar_t expected[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, expected, MAX_PATH * 4);
    check(path->native() == expected && path->is_absolute() &&
              path->filename() == L"kelvora_windows_tests.exe",
          "executable_path is the running program's full path", utf8(path->native()));
}

void test_app_folder() {
    const wchar_t* appdata = _wgetenv(L"APPDATA");
    check(appdata != nullptr, "APPDATA is set in the test prefix");
    const std::filesystem::path roaming = appdata ? appdata : L"";

    const std::string identifier = "io.github.kelvora.Kelvora";
    const std::filesystem::path expected = roaming / identifier;
    RemoveDirectoryW(expected.c_str());
    check(GetFileAttributesW(expected.c_str()) == INVALID_FILE_ATTRIBUTES,
          "app folder absent before the first resolution");

    for (int round = 1; round <= 2; ++round) {  // creates it, then finds it
        const auto folder = kelvora::platform::app_data_folder(identifier);
        const std::string name = "app_data_folder resolution " + std::to_string(round);
        check(folder.ok(), name + " succeeds", folder.ok() ? "" : folder.error());
        if (!folder) continue;
        const DWORD attributes = GetFileAttributesW(folder->c_str());
        check(folder->native() == expected.native() && attributes != INVALID_FILE_ATTRIBUTES &&
                  (attributes & FILE_ATTRIBUTE_DIRECTORY),
              name + " is the roaming AppData folder joined with the identifier",
              utf8(folder->native()));
        if (round == 2) std::printf("# app folder: %s\n", utf8(folder->native()).c_str());
    }

    // A file where the folder should be: the failure carries the system's own
    // text for the error, as UTF-8 without the trailing line break.
    const std::filesystem::path blocker = roaming / L"kelvora-test-blocked";
    HANDLE file = CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
    const auto blocked = kelvora::platform::app_data_folder("kelvora-test-blocked");
    check(!blocked.ok() && !blocked.error().empty() && blocked.error().back() != '\n' &&
              blocked.error().rfind("System error", 0) != 0,
          "a file in the folder's place fails with the system's message",
          blocked.ok() ? "succeeded" : blocked.error());
    DeleteFileW(blocker.c_str());

    // The identifier names one folder inside the roaming folder, nothing else.
    for (const char* bad : {"", ".", "..", "..\\Escaped", "a/b", "C:evil"}) {
        const auto folder = kelvora::platform::app_data_folder(bad);
        check(!folder.ok() && !folder.error().empty(),
              std::string("identifier \"") + bad + "\" is refused",
              folder.ok() ? utf8(folder->native()) : "");
    }
}

void test_autostart() {
    const auto executable = kelvora::platform::executable_path();
    if (!executable) return;
    SystemAutostart autostart("Kelvora", *executable);

    // Someone else's login item must survive everything below.
    write_string(run_key, L"OtherProgram", L"\"C:\\Other\\other.exe\"");
    // Start clean: a prefix used before may still hold the item.
    delete_value(run_key, L"Kelvora");
    delete_value(approved_key, L"Kelvora");

    auto registered = autostart.is_registered();
    check(registered.ok() && !*registered, "not registered in a clean profile",
          describe(registered));

    Status unregistered = autostart.unregister_item();
    check(unregistered.ok(), "unregister with nothing registered is no error",
          unregistered.ok() ? "" : unregistered.error());

    Status made = autostart.register_item();
    check(made.ok(), "register succeeds", made.ok() ? "" : made.error());
    registered = autostart.is_registered();
    check(registered.ok() && *registered, "registered after register", describe(registered));

    const auto run = read_value(run_key, L"Kelvora");
    check(run && run->type == REG_SZ && as_string(*run) == L"\"" + executable->native() + L"\"",
          "Run value is the quoted executable path", run ? utf8(as_string(*run)) : "missing");
    const auto approval = read_value(approved_key, L"Kelvora");
    check(approval && approval->type == REG_BINARY && approval->bytes.size() == 12 &&
              approval->bytes[0] == 2,
          "approval entry is 12 bytes marked enabled",
          approval ? "type " + std::to_string(approval->type) + ", " +
                         std::to_string(approval->bytes.size()) + " bytes"
                   : "missing");

    // The approval switch as Task Manager writes it: low bit of the first
    // byte set = switched off (the rest holds the time it was switched off).
    struct ApprovalCase {
        const char* name;
        std::optional<BYTE> first_byte;
        bool expected;
    };
    // clang-format off
    const ApprovalCase cases[] = {
        {"approval 02 (enabled)", 0x02, true},  {"approval 03 (disabled)", 0x03, false},
        {"approval 06 (enabled)", 0x06, true},  {"approval 07 (disabled)", 0x07, false},
        {"no approval entry", std::nullopt, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        if (c.first_byte) {
            write_binary(approved_key, L"Kelvora",
                         {*c.first_byte, 0, 0, 0, 0x17, 0x79, 0xBD, 0x01, 0x17, 0xD9, 0xD1, 0x01});
        } else {
            delete_value(approved_key, L"Kelvora");
        }
        registered = autostart.is_registered();
        check(registered.ok() && *registered == c.expected,
              std::string(c.name) + " -> " + (c.expected ? "registered" : "not registered"),
              describe(registered));
    }

    // Registering a switched-off item switches it back on.
    write_binary(approved_key, L"Kelvora",
                 {0x03, 0, 0, 0, 0x17, 0x79, 0xBD, 0x01, 0x17, 0xD9, 0xD1, 0x01});
    made = autostart.register_item();
    registered = autostart.is_registered();
    check(made.ok() && registered.ok() && *registered, "register approves a switched-off item",
          describe(registered));

    unregistered = autostart.unregister_item();
    check(unregistered.ok(), "unregister succeeds", unregistered.ok() ? "" : unregistered.error());
    check(!read_value(run_key, L"Kelvora") && !read_value(approved_key, L"Kelvora"),
          "unregister removes the Run value and the approval entry");
    registered = autostart.is_registered();
    check(registered.ok() && !*registered, "not registered after unregister", describe(registered));
    check(read_value(run_key, L"OtherProgram").has_value(), "other login items are left alone");

    // An approval entry left without its Run value registers nothing.
    write_binary(approved_key, L"Kelvora", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    registered = autostart.is_registered();
    check(registered.ok() && !*registered, "approval entry alone is not registered",
          describe(registered));
    unregistered = autostart.unregister_item();
    check(unregistered.ok() && !read_value(approved_key, L"Kelvora"),
          "unregister removes a lone approval entry");

    // A login item that Windows could not start is never written.
    SystemAutostart relative("Kelvora", L"kelvora.exe");
    made = relative.register_item();
    check(!made.ok() && !read_value(run_key, L"Kelvora"), "a relative executable path is refused",
          made.ok() ? "registered" : made.error());

    // Paths with spaces are the usual case ("C:\Program Files\...") and must
    // be quoted, or Windows would start "C:\Program". run.sh reads this one
    // back from the prefix's registry file after the program has ended.
    const std::filesystem::path spaced = L"C:\\Program Files\\Kelvora App\\Kelvora.exe";
    SystemAutostart installed("Kelvora", spaced);
    made = installed.register_item();
    const auto stored = read_value(run_key, L"Kelvora");
    check(made.ok() && stored &&
              as_string(*stored) == L"\"C:\\Program Files\\Kelvora App\\Kelvora.exe\"",
          "a path with spaces is stored quoted", stored ? utf8(as_string(*stored)) : "missing");
    registered = installed.is_registered();
    check(registered.ok() && *registered, "registered with the spaced path", describe(registered));
}

// ---------------------------------------------------------------------------
// The executable's own resources, as Windows reads them.

std::wstring version_string(const std::vector<BYTE>& block, const wchar_t* name) {
    wchar_t* text = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) ||
        !text)
        return L"<missing>";
    return std::wstring(text, length > 0 && text[length - 1] == L'\0' ? length - 1 : length);
}

void test_version_block(const std::wstring& exe) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    check(size > 0, "executable has a version block");
    if (size == 0) return;
    std::vector<BYTE> block(size);
    GetFileVersionInfoW(exe.c_str(), 0, size, block.data());

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size);
    check(fixed && fixed->dwFileVersionMS == MAKELONG(0, 1) && fixed->dwFileVersionLS == 0 &&
              fixed->dwProductVersionMS == MAKELONG(0, 1) && fixed->dwProductVersionLS == 0,
          "fixed file and product version are 1.0.0.0");

    const struct {
        const wchar_t* name;
        const wchar_t* expected;
    } strings[] = {{L"ProductName", L"Kelvora"},
                   {L"FileDescription", L"Kelvora"},
                   {L"FileVersion", L"1.0.0"},
                   {L"ProductVersion", L"1.0.0"}};
    for (const auto& s : strings) {
        const std::wstring value = version_string(block, s.name);
        check(value == s.expected,
              "version block " + utf8(s.name) + " is \"" + utf8(s.expected) + "\"", utf8(value));
    }
}

#pragma pack(push, 2)
struct IconDirEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct IconDir {
    WORD reserved, type, count;
    IconDirEntry entries[1];
};
#pragma pack(pop)

void test_icon_group() {
    HRSRC found = FindResourceW(nullptr, L"IDI_ICON1", RT_GROUP_ICON);
    check(found != nullptr, "icon group IDI_ICON1 present");
    if (!found) return;
    const auto* dir = static_cast<const IconDir*>(LockResource(LoadResource(nullptr, found)));
    std::vector<int> sizes;
    for (WORD i = 0; i < dir->count; ++i) {
        const auto& entry = dir->entries[i];
        sizes.push_back(entry.width == 0 ? 256 : entry.width);
    }
    std::string listed;
    for (int s : sizes) listed += std::to_string(s) + " ";
    bool all = true;
    for (int wanted : {16, 24, 32, 48, 64, 256}) {
        bool have = false;
        for (int s : sizes) have = have || s == wanted;
        all = all && have;
    }
    check(all && sizes.size() == 6, "icon group holds 16, 24, 32, 48, 64 and 256 pixels", listed);

    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, 256, 256, 0));
    check(icon != nullptr, "256-pixel icon loads");
    if (icon) DestroyIcon(icon);
}

void test_manifest() {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_MANIFEST);
    check(found != nullptr, "manifest resource 1 present");
    if (!found) return;
    const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    const std::string manifest(text, SizeofResource(nullptr, found));
    check(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") !=
              std::string::npos,
          "manifest depends on Common Controls 6.0.0.0");
    check(manifest.find(">PerMonitorV2") != std::string::npos,
          "manifest declares per-monitor v2 DPI awareness");

    // What the loader made of it: comctl32 is the one of the Common Controls
    // 6.0 side-by-side assembly (WinSxS), not the old one from System32, and
    // the process runs per-monitor DPI aware.
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&init);
    wchar_t loaded[MAX_PATH * 4] = L"";
    if (HMODULE comctl = GetModuleHandleW(L"comctl32.dll"))
        GetModuleFileNameW(comctl, loaded, MAX_PATH * 4);
    std::wstring lower = loaded;
    for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
    check(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0.") !=
              std::wstring::npos,
          "common controls 6.0 are loaded from their side-by-side assembly", utf8(loaded));
    const DPI_AWARENESS awareness =
        GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
    check(awareness == DPI_AWARENESS_PER_MONITOR_AWARE, "process is per-monitor DPI aware",
          "awareness " + std::to_string(static_cast<int>(awareness)));
}

}  // namespace

// The settings and position files are replaced whole through a temporary file
// and MoveFileExW; nothing of the temporary stays behind.
void test_atomic_file() {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / L"kelvora-atomic-test";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path file = folder / L"app-settings.json";
    const auto content = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const std::string text :
         {std::string("{\"first\": true}"), std::string("{}\r\n"), std::string()}) {
        auto written = kelvora::platform::replace_file_atomically(file, text);
        check(written.ok() && content() == text, "atomic write leaves exactly \"" + text + "\"",
              written.ok() ? content() : written.error());
    }
    bool leftovers = false;
    for (const auto& entry : fs::directory_iterator(folder))
        leftovers = leftovers || entry.path().filename() != file.filename();
    check(!leftovers, "atomic writes leave no temporary file");
    auto missing = kelvora::platform::replace_file_atomically(folder / L"absent" / L"x.txt", "x");
    check(!missing.ok() && !missing.error().empty(),
          "atomic write into a missing folder fails with a reason",
          missing.ok() ? "" : missing.error());
    fs::remove_all(folder);
}

int main() {
    test_executable_path();
    test_app_folder();
    test_autostart();
    test_atomic_file();
    wchar_t exe[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    test_version_block(exe);
    test_icon_group();
    test_manifest();
    std::printf("# %d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}

// The bridge's argument checks for every command. An input is a command name,
// a line break and the argument text, exactly as a page would send them.
//
// Properties, against a plain reading of the arguments (a DOM parse plus a
// duplicate-key scan) and a healthy in-memory host:
//  - a call that the plain reading finds broken is rejected, with a text
//    that names the command, and nothing at all changes: no window, menu,
//    login-item or exit call, no event, no file written or left behind;
//  - a call that the plain reading finds clean is answered, and the command
//    acted on exactly the values given (size limited, record stored whole,
//    login item and always-on-top as asked, settings page as named).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/calendar_export.h"
#include "app/commands.h"
#include "app/placement.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "fuzz_support.h"

using namespace kelvora;
using Json = nlohmann::json;

namespace {

const std::set<std::string> commands = {"get_app_settings",
                                        "save_app_settings",
                                        "set_widget_size",
                                        "set_widget_always_on_top",
                                        "restore_widget_position",
                                        "reset_widget_position",
                                        "snap_widget",
                                        "show_widget_context_menu",
                                        "is_autostart_enabled",
                                        "set_autostart",
                                        "show_calendar_window",
                                        "show_settings_window",
                                        "exit_app",
                                        "save_calendar_file"};

bool has_duplicate_keys(std::string_view text) {
    std::vector<std::set<std::string>> open;
    bool duplicate = false;
    // Only the callback's findings count; the parsed value is not needed.
    [[maybe_unused]] const Json parsed = Json::parse(
        text,
        [&](int, Json::parse_event_t event, Json& value) {
            if (event == Json::parse_event_t::object_start)
                open.emplace_back();
            else if (event == Json::parse_event_t::object_end && !open.empty())
                open.pop_back();
            else if (event == Json::parse_event_t::key && !open.empty() &&
                     !open.back().insert(value.get<std::string>()).second)
                duplicate = true;
            return true;
        },
        false);
    return duplicate;
}

// What the plain reading expects of the call.
struct Expectation {
    bool broken = false;
    std::optional<uint32_t> width, height;
    std::optional<bool> flag;  // alwaysOnTop or enable
    std::optional<AppSettings> settings;
    std::string page = "system";
};

Expectation expect(const std::string& name, std::string_view args) {
    Expectation e;
    if (!commands.count(name)) return e.broken = true, e;
    if (args.find('\0') != std::string_view::npos) return e.broken = true, e;
    Json dom = nullptr;
    if (args.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        dom = Json::parse(args, nullptr, false);
        if (dom.is_discarded()) return e.broken = true, e;
    }
    if (!dom.is_object() && !dom.is_null()) return e.broken = true, e;
    auto arg = [&](const char* key) -> const Json* {
        return dom.is_object() && dom.contains(key) ? &dom[key] : nullptr;
    };
    auto whole = [&](const char* key) -> std::optional<uint32_t> {
        const Json* v = arg(key);
        if (!v || !v->is_number_unsigned() ||
            v->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
            return std::nullopt;
        return static_cast<uint32_t>(v->get<uint64_t>());
    };
    auto boolean = [&](const char* key) -> std::optional<bool> {
        const Json* v = arg(key);
        if (!v || !v->is_boolean()) return std::nullopt;
        return v->get<bool>();
    };
    if (name == "set_widget_size") {
        e.width = whole("width");
        e.height = whole("height");
        e.broken = !e.width || !e.height;
    } else if (name == "set_widget_always_on_top" || name == "set_autostart") {
        e.flag = boolean(name == "set_autostart" ? "enable" : "alwaysOnTop");
        e.broken = !e.flag;
    } else if (name == "show_settings_window") {
        if (const Json* v = arg("page"); v && !v->is_null()) {
            if (v->is_string())
                e.page = v->get<std::string>();
            else
                e.broken = true;
        }
    } else if (name == "save_app_settings") {
        const Json* v = arg("settings");
        if (!v || !v->is_object()) return e.broken = true, e;
        auto parsed = parse_settings(v->dump());
        if (!parsed) return e.broken = true, e;
        e.settings = parsed.value();
    } else if (name == "save_calendar_file") {
        // The healthy host's save dialog is cancelled: checked arguments are
        // answered with false and nothing is written.
        for (const char* key : {"name", "text"}) {
            const Json* v = arg(key);
            if (!v || !v->is_string()) return e.broken = true, e;
            const auto text = v->get<std::string>();
            if (key == std::string_view("name") ? calendar_export_name_problem(text).has_value()
                                                : calendar_export_text_problem(text).has_value())
                return e.broken = true, e;
        }
    }
    return e;
}

// The plain reading cannot see a key given twice (the DOM keeps one) nor a
// minus zero (the DOM reads it as 0); only without either is "clean" certain.
bool plainly_clean(std::string_view args) {
    return !has_duplicate_keys(args) && args.find("-0") == std::string_view::npos;
}

AppSettings stored_record() {
    auto parsed = parse_settings(fuzzing::read_file(fuzzing::data_folder() / settings_file_name));
    FUZZ_REQUIRE(parsed.ok(), "the settings file does not parse");
    return parsed.value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    const std::string name(input.substr(0, line_end));
    const std::string args(line_end == std::string_view::npos ? std::string_view{}
                                                              : input.substr(line_end + 1));

    AppSettings previous;
    previous.widgetTheme = "dark";
    previous.widgetWidth = 300;
    previous.widgetHeight = 86;
    const fuzzing::FolderState before = {{settings_file_name, serialize_settings(previous)},
                                         {position_file_name, "812,640"}};
    fuzzing::Host host(before);
    Window* sender = host.shell.find_window("main");
    const auto answer = run_command(host.context, name, args, sender);
    const Expectation e = expect(name, args);

    if (!answer) {
        FUZZ_REQUIRE(answer.error().find(name) != std::string::npos, answer.error());
        FUZZ_REQUIRE(host.untouched(before), answer.error());
        // A healthy host fails no call that it took: only the checks reject.
        FUZZ_REQUIRE(e.broken || !plainly_clean(args), answer.error());
        return 0;
    }
    FUZZ_REQUIRE(!e.broken, name + " answered although its arguments are broken: " + args);
    for (const auto& [file, content] : fuzzing::folder_state(fuzzing::data_folder())) {
        (void)content;
        FUZZ_REQUIRE(file == settings_file_name || file == position_file_name, file);
    }

    auto& main = *host.shell.window("main");
    if (name == "set_widget_size") {
        const uint32_t w = std::clamp(*e.width, min_widget_width, max_widget_width);
        const uint32_t h = std::clamp(*e.height, min_widget_height, max_widget_height);
        FUZZ_REQUIRE(main.logical_size == (Size{static_cast<int32_t>(w), static_cast<int32_t>(h)}),
                     args);
        const AppSettings stored = stored_record();
        FUZZ_REQUIRE(stored.widgetWidth == w && stored.widgetHeight == h, args);
        FUZZ_REQUIRE(stored.widgetSizePreset == size_preset_name(*e.width, *e.height), args);
    } else if (name == "save_app_settings") {
        FUZZ_REQUIRE(fuzzing::read_file(fuzzing::data_folder() / settings_file_name) ==
                         serialize_settings(*e.settings),
                     args);
        const auto changed = host.shell.broadcasts_of("settings-changed");
        FUZZ_REQUIRE(changed.size() == 1 && changed[0].payload == settings_to_json(*e.settings),
                     args);
    } else if (name == "set_widget_always_on_top") {
        FUZZ_REQUIRE(main.always_on_top == *e.flag && stored_record().alwaysOnTop == *e.flag, args);
    } else if (name == "set_autostart") {
        FUZZ_REQUIRE(host.autostart.registered == *e.flag, args);
        // The pages hear the stored record with the new login-item state.
        AppSettings announced = previous;
        announced.autostart = *e.flag;
        const auto sent = host.shell.broadcasts_of("settings-changed");
        FUZZ_REQUIRE(sent.size() == 1 && sent[0].payload == settings_to_json(announced), args);
    } else if (name == "show_settings_window") {
        const auto sent = host.shell.broadcasts_of("navigate-to-page");
        FUZZ_REQUIRE(sent.size() == 1 && sent[0].payload == e.page, args);
    } else if (name == "save_calendar_file") {
        FUZZ_REQUIRE(answer.value() == false, args);
        FUZZ_REQUIRE(host.shell.log == std::vector<std::string>{"ask_save_path(main)"}, args);
        FUZZ_REQUIRE(fuzzing::folder_state(fuzzing::data_folder()) == before, args);
    }
    return 0;
}

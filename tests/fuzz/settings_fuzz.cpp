// The preferences record parser, fed the whole file text and the same text as
// the `settings` argument of save_app_settings.
//
// Properties:
//  - an accepted text is a JSON object whose fields hold the values the
//    parser answered (checked against a plain DOM parse); a field newer than
//    the text's version is absent and holds its default;
//  - an accepted record written out in the file layout parses back to the
//    same fifteen values, and writing that again gives the same bytes;
//  - the argument path accepts every text the file path accepts and stores
//    exactly that record; when it rejects, nothing at all has changed, and
//    when it accepts, the file and the "settings-changed" payload agree;
//  - the same text as the settings file loads as the parser says (else as
//    the default record), and the next write keeps it beside, byte for byte,
//    exactly when it was rejected or held keys the record drops; the same
//    text behind a FIFO or past the size cap loads as the default record
//    without blocking, and only a regular file is kept beside.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "fuzz_support.h"

using namespace kelvora;

namespace {

void check_file_path(std::string_view text, const Result<AppSettings>& parsed) {
    if (!parsed) return;
    const AppSettings& record = parsed.value();

    // An independent reading of the same text agrees on every field.
    const auto dom = nlohmann::ordered_json::parse(text, nullptr, false);
    FUZZ_REQUIRE(!dom.is_discarded() && dom.is_object(), text);
    const auto expected = settings_to_json(record);
    const auto defaults = settings_to_json(AppSettings{});
    for (const auto& [key, value] : expected.items()) {
        // A field newer than the text's version is absent and reads as its default.
        if (!dom.contains(key)) {
            const bool older = !dom.contains("version") || (dom["version"].is_number_unsigned() &&
                                                            dom["version"] < settings_version);
            FUZZ_REQUIRE(older && value == defaults[key], key);
            continue;
        }
        FUZZ_REQUIRE(dom[key] == value, key);
    }

    const std::string written = serialize_settings(record);
    const auto reparsed = parse_settings(written);
    FUZZ_REQUIRE(reparsed.ok(), reparsed.ok() ? written : reparsed.error() + "\n" + written);
    FUZZ_REQUIRE(reparsed.value() == record, written);
    FUZZ_REQUIRE(serialize_settings(reparsed.value()) == written, written);
    FUZZ_REQUIRE(written.front() == '{' && written.back() == '}', written);
}

void check_argument_path(std::string_view text, const Result<AppSettings>& parsed) {
    const fuzzing::FolderState before = {{settings_file_name, "previous"}};
    fuzzing::Host host(before);
    const std::string args = "{\"settings\":" + std::string(text) + "}";
    const auto answer = run_command(host.context, "save_app_settings", args, nullptr);

    // A record the widget cannot show (a size outside its limits, an unknown
    // theme) is refused as a whole, and nothing is stored or changed.
    const auto problem =
        parsed ? settings_problem(parsed.value(), AppSettings{}) : std::optional<std::string>{};
    if (problem) {
        FUZZ_REQUIRE(!answer.ok() && answer.error() == *problem,
                     answer.ok() ? text : answer.error());
        FUZZ_REQUIRE(host.shell.broadcasts_of("settings-changed").empty(), text);
        FUZZ_REQUIRE(fuzzing::folder_state(fuzzing::data_folder()) == before, text);
        return;
    }
    if (parsed) {
        FUZZ_REQUIRE(answer.ok(), answer.error());
        FUZZ_REQUIRE(fuzzing::read_file(fuzzing::data_folder() / settings_file_name) ==
                         serialize_settings(parsed.value()),
                     text);
        // The broken file it replaces is also announced, as a notice.
        const auto changed = host.shell.broadcasts_of("settings-changed");
        FUZZ_REQUIRE(changed.size() == 1 && changed[0].payload == settings_to_json(parsed.value()),
                     text);
    }
    if (!answer) {
        FUZZ_REQUIRE(answer.error().find("save_app_settings") != std::string::npos, answer.error());
        FUZZ_REQUIRE(host.untouched(before), answer.error());
        return;
    }
    // Accepted (the text may have become valid only inside the larger
    // object): what was stored is a record, and it is what was announced.
    const auto stored =
        parse_settings(fuzzing::read_file(fuzzing::data_folder() / settings_file_name));
    FUZZ_REQUIRE(stored.ok(), args);
    const auto changed = host.shell.broadcasts_of("settings-changed");
    FUZZ_REQUIRE(changed.size() == 1 && changed[0].payload == settings_to_json(stored.value()),
                 args);
    // The invalid "previous" file is kept beside; nothing else is left.
    const auto after = fuzzing::folder_state(fuzzing::data_folder());
    FUZZ_REQUIRE(after.size() == 2 && after.count(rejected_settings_file_name) &&
                     after.at(rejected_settings_file_name) == "previous",
                 "a temporary file was left behind, or the previous file was lost");
}

void check_store_path(std::string_view text, const Result<AppSettings>& parsed) {
    const auto file = fuzzing::data_folder() / settings_file_name;
    const auto kept = fuzzing::data_folder() / rejected_settings_file_name;
    AppSettings written;
    written.widgetWidth = 300;
    written.widgetSizePreset = "written";
    {
        fuzzing::Host host({{settings_file_name, std::string(text)}});
        const AppSettings loaded = load_settings(host.context);
        FUZZ_REQUIRE(loaded == (parsed ? parsed.value() : AppSettings{}), text);
        FUZZ_REQUIRE(write_settings(host.context, written).ok(), text);
        // Keys of a newer version stay beside the fields written.
        const auto stored = parse_settings(fuzzing::read_file(file));
        FUZZ_REQUIRE(stored.ok() && stored.value() == written, text);
        // Only a broken file is kept aside; an older or newer one is carried on.
        const bool keep = !parsed;
        FUZZ_REQUIRE(std::filesystem::exists(kept) == keep, text);
        if (keep) FUZZ_REQUIRE(fuzzing::read_file(kept) == text, text);
    }
    {
        // Past the cap: the text followed by a hole.
        fuzzing::Host host({{settings_file_name, std::string(text)}});
        std::filesystem::resize_file(
            file, std::max<std::uintmax_t>(text.size(), max_settings_file_bytes + 1));
        FUZZ_REQUIRE(load_settings(host.context) == AppSettings{}, text);
        FUZZ_REQUIRE(write_settings(host.context, written).ok(), text);
        FUZZ_REQUIRE(std::filesystem::file_size(kept) > max_settings_file_bytes, text);
    }
    {
        // Behind a FIFO no one writes to: a blocking open would hang here.
        fuzzing::Host host;
        FUZZ_REQUIRE(::mkfifo(file.c_str(), 0600) == 0, "mkfifo");
        FUZZ_REQUIRE(load_settings(host.context) == AppSettings{}, text);
        FUZZ_REQUIRE(write_settings(host.context, written).ok(), text);
        FUZZ_REQUIRE(fuzzing::read_file(file) == serialize_settings(written), text);
        FUZZ_REQUIRE(!std::filesystem::exists(kept), text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_settings(text);
    check_file_path(text, parsed);
    check_argument_path(text, parsed);
    check_store_path(text, parsed);
    return 0;
}

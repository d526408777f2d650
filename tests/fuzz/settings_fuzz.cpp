// The preferences record parser, fed the whole file text and the same text as
// the `settings` argument of save_app_settings.
//
// Properties:
//  - an accepted text is a JSON object whose fifteen fields hold the values
//    the parser answered (checked against a plain DOM parse);
//  - an accepted record written out in the file layout parses back to the
//    same fifteen values, and writing that again gives the same bytes;
//  - the argument path accepts every text the file path accepts and stores
//    exactly that record; when it rejects, nothing at all has changed, and
//    when it accepts, the file and the "settings-changed" payload agree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    for (const auto& [key, value] : expected.items()) {
        FUZZ_REQUIRE(dom.contains(key), key);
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

    if (parsed) {
        FUZZ_REQUIRE(answer.ok(), answer.error());
        FUZZ_REQUIRE(fuzzing::read_file(fuzzing::data_folder() / settings_file_name) ==
                         serialize_settings(parsed.value()),
                     text);
        FUZZ_REQUIRE(host.shell.broadcasts.size() == 1 &&
                         host.shell.broadcasts[0].payload == settings_to_json(parsed.value()),
                     text);
    }
    if (!answer) {
        FUZZ_REQUIRE(answer.error().find("save_app_settings") != std::string::npos, answer.error());
        FUZZ_REQUIRE(host.untouched(before), answer.error());
        return;
    }
    // Accepted (the text may have become valid only inside the larger
    // object): what was stored is a record, and it is what was announced.
    const auto stored = parse_settings(fuzzing::read_file(fuzzing::data_folder() / settings_file_name));
    FUZZ_REQUIRE(stored.ok(), args);
    FUZZ_REQUIRE(host.shell.broadcasts.size() == 1 &&
                     host.shell.broadcasts[0].payload == settings_to_json(stored.value()),
                 args);
    FUZZ_REQUIRE(fuzzing::folder_state(fuzzing::data_folder()).size() == 1, "a temporary file was left behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_settings(text);
    check_file_path(text, parsed);
    check_argument_path(text, parsed);
    return 0;
}

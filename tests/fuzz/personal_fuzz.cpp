// The personal days' file reader. Properties: it never crashes or hangs on
// any bytes; what it accepts is a JSON document nlohmann's own parser reads
// to the same value (so the strict reader only ever refuses more, never reads
// differently); and what it accepts, written in the file form, reads again as
// itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/personal_events.h"
#include "fuzz_support.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tree = parse_strict_json(text);
    if (tree) {
        nlohmann::ordered_json plain;
        bool plain_ok = true;
        try {
            plain = nlohmann::ordered_json::parse(text);
        } catch (const std::exception&) {
            plain_ok = false;
        }
        FUZZ_REQUIRE(plain_ok, "the strict reader took what the parser refuses");
        FUZZ_REQUIRE(plain == tree.value(), plain.dump());
    }
    const auto events = parse_personal_events(text);
    if (events) {
        FUZZ_REQUIRE(tree.ok(), "days read from text the strict reader refused");
        const std::string written = serialize_personal_events(events.value());
        const auto again = parse_personal_events(written);
        FUZZ_REQUIRE(again.ok(), written);
        FUZZ_REQUIRE(again.value() == events.value(), written);
    }
    return 0;
}

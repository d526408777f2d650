// The personal days' file and its two commands, against real files in a
// temporary folder and the in-memory shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/personal_events.h"
#include "fake_shell.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::FakeAutostart;
using testing::FakeShell;
using testing::TempFolder;
using Json = nlohmann::ordered_json;

const char* const birthday =
    R"({"id":"b1","title":"आमाको जन्मदिन","note":"","repeat":{"kind":"bs","month":5,"day":32},"dayOff":false,"remind":{"daysBefore":[0,1],"time":"08:00"}})";
const char* const shraddha =
    R"({"id":"s-2","title":"Shraddha","note":"line one\nline two","repeat":{"kind":"tithi","month":6,"paksha":"krishna","tithi":15,"at":"aparahna"},"dayOff":true,"remind":null})";

std::string file_of(const std::string& events, const std::string& version = "1") {
    return R"({"version": )" + version + R"(, "events": [)" + events + "]}";
}

std::string with(std::string event, const std::string& part, const std::string& by) {
    const auto at = event.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return event.replace(at, part.size(), by);
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PersonalEventsTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder / personal_events_file_name; }

    TempFolder folder;
    FakeShell shell;
    FakeAutostart autostart{&shell.log};
    AppContext context{shell, autostart,
                       [this]() -> Result<std::filesystem::path> { return folder.path(); }};
};

TEST(PersonalEventsFile, ReadsGoodFilesAndRefusesBrokenOrUnknownOnes) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::size_t> events;  // nullopt: refused
        std::string reason;                 // part of the refusal
    };
    const std::string ok = birthday;
    const std::vector<Case> cases = {
        {"two days", file_of(ok + "," + shraddha), 2, ""},
        {"no days", file_of(""), 0, ""},
        {"once, ad",
         file_of(with(
             with(ok, R"("kind":"bs","month":5,"day":32)", R"("kind":"ad","month":2,"day":29)"),
             "b1", "a")),
         1, ""},
        {"a newer version", file_of(ok, "2"), std::nullopt, "version 2"},
        {"no version", R"({"events": []})", std::nullopt, "version"},
        {"a key twice", R"({"version": 1, "version": 1, "events": []})", std::nullopt, "twice"},
        {"a key twice inside a day", file_of(with(ok, R"("note":"")", R"("note":"","note":"x")")),
         std::nullopt, "twice"},
        {"cut short", file_of(ok).substr(0, 40), std::nullopt, ""},
        {"an unknown key", R"({"version": 1, "events": [], "extra": 1})", std::nullopt, "extra"},
        {"an id twice", file_of(ok + "," + ok), std::nullopt, "twice"},
        {"an empty title", file_of(with(ok, "आमाको जन्मदिन", "")), std::nullopt, "title"},
        {"a blank title", file_of(with(ok, "आमाको जन्मदिन", "   ")), std::nullopt, "title"},
        {"a title of 201 characters", file_of(with(ok, "आमाको जन्मदिन", std::string(201, 'x'))),
         std::nullopt, "title"},
        {"a title of 200 Devanagari letters",
         file_of(with(ok, "आमाको जन्मदिन",
                      [] {
                          std::string t;
                          for (int i = 0; i < 200; ++i) t += "क";
                          return t;
                      }())),
         1, ""},
        {"a tab in a title", file_of(with(ok, "आमाको", "a\\tb")), std::nullopt, "control"},
        {"month 13", file_of(with(ok, R"("month":5)", R"("month":13)")), std::nullopt, "month"},
        {"day 33", file_of(with(ok, R"("day":32)", R"("day":33)")), std::nullopt, "day"},
        {"day 5.0", file_of(with(ok, R"("day":32)", R"("day":5.0)")), std::nullopt, "day"},
        {"AD 30 February",
         file_of(
             with(ok, R"("kind":"bs","month":5,"day":32)", R"("kind":"ad","month":2,"day":30)")),
         std::nullopt, "day 30"},
        {"tithi 16", file_of(with(shraddha, R"("tithi":15)", R"("tithi":16)")), std::nullopt,
         "tithi"},
        {"an unknown fortnight", file_of(with(shraddha, "krishna", "dark")), std::nullopt,
         "paksha"},
        {"an unknown deciding time", file_of(with(shraddha, "aparahna", "noon")), std::nullopt,
         "at"},
        {"an unknown kind", file_of(with(ok, R"("kind":"bs")", R"("kind":"weekly")")), std::nullopt,
         "kind"},
        {"a time 24:00", file_of(with(ok, "08:00", "24:00")), std::nullopt, "time"},
        {"a day before twice", file_of(with(ok, "[0,1]", "[1,1]")), std::nullopt, "twice"},
        {"no day before", file_of(with(ok, "[0,1]", "[]")), std::nullopt, "daysBefore"},
        {"dayOff as 1", file_of(with(ok, R"("dayOff":false)", R"("dayOff":1)")), std::nullopt,
         "dayOff"},
        {"not UTF-8", file_of(with(ok, "आमाको", "\xff")), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parse_personal_events(c.text);
        if (c.events) {
            ASSERT_TRUE(parsed.ok()) << parsed.error();
            EXPECT_EQ(parsed.value().size(), *c.events);
            // What is written reads again as itself.
            auto again = parse_personal_events(serialize_personal_events(parsed.value()));
            ASSERT_TRUE(again.ok()) << again.error();
            EXPECT_EQ(again.value(), parsed.value());
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << parsed.error();
        }
    }
}

TEST_F(PersonalEventsTest, SavedDaysAreReadBackAndEveryPageHears) {
    auto saved =
        run_command(context, "save_personal_events",
                    std::string(R"({"events": [)") + birthday + "," + shraddha + "]}", nullptr);
    ASSERT_TRUE(saved.ok()) << saved.error();
    auto read = run_command(context, "get_personal_events", "", nullptr);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value()["events"].size(), 2u);
    EXPECT_EQ(read.value()["events"][0]["title"], "आमाको जन्मदिन");
    EXPECT_EQ(read.value()["events"][1]["repeat"]["paksha"], "krishna");
    EXPECT_TRUE(read.value()["notice"].is_null());
    const auto heard = shell.broadcasts_of("personal-events-changed");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].payload["events"], read.value()["events"]);
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{personal_events_file_name});
}

TEST_F(PersonalEventsTest, ARefusedSaveChangesNothing) {
    testing::write_text(file(), file_of(birthday));
    const std::vector<std::string> refused = {
        R"({"events": {}})",
        R"({"events": [)" + with(birthday, R"("day":32)", R"("day":0)") + "]}",
        R"({"events": [)" + with(birthday, R"("note":"")", R"("note":"","note":"")") + "]}",
        R"({})",
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args);
        EXPECT_FALSE(run_command(context, "save_personal_events", args, nullptr).ok());
        EXPECT_FALSE(check_command_args("save_personal_events", args).ok());
    }
    EXPECT_EQ(testing::read_text(file()), file_of(birthday));
    EXPECT_TRUE(shell.broadcasts_of("personal-events-changed").empty());
}

TEST_F(PersonalEventsTest, AnUnreadableFileIsToldOnceAndKeptAsideNeverOverwritten) {
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"broken", "{\"version\": 1, \"events\": ["},
        {"a newer version", file_of(birthday, "7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder own;
        AppContext here{shell, autostart,
                        [&own]() -> Result<std::filesystem::path> { return own.path(); }};
        testing::write_text(own / personal_events_file_name, c.text);
        // A second unreadable file from an earlier time is already aside.
        testing::write_text(own / rejected_personal_events_file_name, "earlier");
        auto first = get_personal_events(here);
        EXPECT_TRUE(first["events"].empty());
        EXPECT_TRUE(first["notice"].is_string());
        EXPECT_TRUE(get_personal_events(here)["notice"].is_null()) << "told once";
        ASSERT_TRUE(save_personal_events(here, Json::array({Json::parse(shraddha)})).ok());
        EXPECT_EQ(testing::read_text(own / rejected_personal_events_file_name), "earlier");
        EXPECT_EQ(
            testing::read_text(own / (std::string(rejected_personal_events_file_name) + ".2")),
            c.text);
        auto now = parse_personal_events(testing::read_text(own / personal_events_file_name));
        ASSERT_TRUE(now.ok()) << now.error();
        EXPECT_EQ(now.value()[0]["id"], "s-2");
    }
}

TEST_F(PersonalEventsTest, AFolderUnderTheNameIsNeitherReadNorReplaced) {
    std::filesystem::create_directory(file());
    EXPECT_TRUE(get_personal_events(context)["events"].empty());
    EXPECT_FALSE(save_personal_events(context, Json::array()).ok());
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

}  // namespace
}  // namespace kelvora

// The trace of failures: lines land in kelvora.log, the file turns over at
// its limit keeping one older file, and only a regular file is written.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/log.h"
#include "platform/log_file.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::TempFolder;

TEST(LogFile, WritesOneLinePerProblemThroughTheSink) {
    TempFolder folder;
    platform::LogFile file(folder.path() / "state");
    set_log_sink([&](LogLevel level, std::string_view where, std::string_view text) {
        file.write(level, where, text);
    });
    log_problem(LogLevel::warning, "menu", "snap_widget: No monitor available");
    log_problem(LogLevel::error, "page", "calendar.js:12 broken\nsecond line");
    set_log_sink({});
    log_problem(LogLevel::error, "page", "not written once the sink is gone");

    const std::string text = testing::read_text(folder.path() / "state" / "kelvora.log");
    EXPECT_NE(text.find(" warning menu: snap_widget: No monitor available\n"), std::string::npos);
    EXPECT_NE(text.find(" error page: calendar.js:12 broken second line\n"), std::string::npos);
    EXPECT_EQ(text.find("not written"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(LogFile, TurnsOverAtItsLimitAndKeepsOneOlderFile) {
    TempFolder folder;
    platform::LogFile file(folder.path(), 200);
    for (int i = 0; i < 40; ++i) file.write(LogLevel::warning, "test", "line " + std::to_string(i));
    const auto size = std::filesystem::file_size(folder / "kelvora.log");
    EXPECT_LT(size, 200u + 100u);
    EXPECT_TRUE(std::filesystem::exists(folder / "kelvora.log.1"));
    EXPECT_FALSE(std::filesystem::exists(folder / "kelvora.log.2"));
    EXPECT_NE(testing::read_text(folder / "kelvora.log").find("line 39"), std::string::npos);
}

TEST(LogFile, LeavesALinkOrFolderInItsPlaceAlone) {
    TempFolder folder;
    const auto target = folder / "elsewhere.txt";
    testing::write_text(target, "kept");
    std::filesystem::create_symlink(target, folder / "kelvora.log");
    platform::LogFile file(folder.path());
    file.write(LogLevel::error, "test", "nothing");
    EXPECT_EQ(testing::read_text(target), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "kelvora.log"));
}

}  // namespace
}  // namespace kelvora

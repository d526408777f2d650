// Temporary files that a killed write left behind do not pile up: the next
// successful write of the same file clears the old ones and keeps fresh ones,
// which may be another instance's write in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/settings_store.h"
#include "platform/atomic_file.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::TempFolder;
using testing::write_text;

TEST(StaleTemporaries, OldLeftoversOfTheWrittenFileGoFreshOnesAndOthersStay) {
    TempFolder folder;
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    const auto make = [&](const std::string& name, bool aged) {
        write_text(folder / name, "{\n  \"autostart\": ");
        if (aged) std::filesystem::last_write_time(folder / name, old);
    };
    make(".app-settings.json.tmp-4242-0-123", true);
    make(".app-settings.json.tmp-4243-7-456", false);
    make(".widget-position.txt.tmp-4242-1-789", true);
    make("notes.txt", true);

    ASSERT_TRUE(platform::replace_file_atomically(folder / "app-settings.json", "{}").ok());

    EXPECT_FALSE(std::filesystem::exists(folder / ".app-settings.json.tmp-4242-0-123"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".app-settings.json.tmp-4243-7-456"));
    EXPECT_TRUE(std::filesystem::exists(folder / ".widget-position.txt.tmp-4242-1-789"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
    EXPECT_EQ(testing::read_text(folder / "app-settings.json"), "{}");

    ASSERT_TRUE(platform::replace_file_atomically(folder / "widget-position.txt", "1,2").ok());
    EXPECT_FALSE(std::filesystem::exists(folder / ".widget-position.txt.tmp-4242-1-789"));
}

}  // namespace
}  // namespace kelvora

// Replacing a file whole keeps what the person set up around it: the file's
// permissions and a symbolic link to where the file really lives. Exports
// clear what killed exports left in the person's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/settings_store.h"
#include "platform/atomic_file.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AtomicFile, AReplacedFileKeepsItsPermissions) {
    TempFolder folder;
    for (unsigned mode : {0600u, 0640u, 0644u, 0400u}) {
        const fs::path file = folder / ("prefs-" + std::to_string(mode));
        write_text(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_TRUE(platform::replace_file_atomically(file, "new").ok());
        EXPECT_EQ(read_text(file), "new");
        EXPECT_EQ(mode_of(file), mode) << std::oct << mode;
    }
    // A new file is made as the umask says.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(platform::replace_file_atomically(folder / "fresh", "x").ok());
    ::umask(mask);
    EXPECT_EQ(mode_of(folder / "fresh"), 0644u);
}

TEST(AtomicFile, ALinkIsWrittenThroughToItsFile) {
    TempFolder folder;
    fs::create_directories(folder / "dotfiles" / "kelvora");
    const fs::path real = folder / "dotfiles" / "kelvora" / "app-settings.json";
    write_text(real, "{}");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    fs::create_directories(folder / "config");
    // A relative link, and a link to that link.
    const fs::path link = folder / "config" / "app-settings.json";
    fs::create_symlink("../dotfiles/kelvora/app-settings.json", link);
    const fs::path second = folder / "config" / "again.json";
    fs::create_symlink(link, second);

    for (const auto& [name, through] :
         {std::pair{"a link", link}, std::pair{"two links", second}}) {
        const std::string content = std::string("{\"via\": \"") + name + "\"}";
        ASSERT_TRUE(platform::replace_file_atomically(through, content).ok()) << name;
        EXPECT_TRUE(fs::is_symlink(link)) << name;
        EXPECT_TRUE(fs::is_symlink(second)) << name;
        EXPECT_EQ(read_text(real), content) << name;
        EXPECT_EQ(mode_of(real), 0600u) << name;
    }
    // A link that ends nowhere or at no regular file is replaced, not written through.
    fs::create_symlink(folder / "nowhere" / "x.json", folder / "config" / "dangling.json");
    fs::create_symlink("/dev/null", folder / "config" / "device.json");
    for (const char* name : {"dangling.json", "device.json"}) {
        ASSERT_TRUE(platform::replace_file_atomically(folder / "config" / name, "{}").ok()) << name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "config" / name))) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    // No temporaries stay in either folder.
    for (const fs::path dir : {folder / "config", folder / "dotfiles" / "kelvora"}) {
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

// A process id no process has: above the kernel's largest (4194304).
const std::string dead = "4194399";

TEST(AtomicFile, AnExportClearsWhatKilledExportsLeftInItsFolder) {
    TempFolder folder;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    struct Leftover {
        std::string name;
        bool aged;
        bool stays;
    };
    const std::string alive = std::to_string(::getppid());  // runs, and is not us
    const Leftover leftovers[] = {
        {".kelvora-export-" + dead + "-0-123", false, false},  // its writer is gone
        {".kelvora-export-" + std::to_string(::getpid()) + "-3-9", false,
         false},                                             // ours: none runs
        {".kelvora-export-" + alive + "-1-5", true, false},  // too old to be a write in progress
        {".kelvora-export-" + alive + "-2-6", false, true},  // another instance writing now
        {".kelvora-export-x", false, false},                 // no writer named
        {".holidays.ics.tmp-" + dead + "-0-1", true, true},  // not an export's
        {"kelvora-export-" + dead + "-0-1", true, true},     // the person's own file
    };
    for (const Leftover& l : leftovers) {
        write_text(folder / l.name, std::string(1024 * 1024, 'x'));
        if (l.aged) fs::last_write_time(folder / l.name, old);
    }
    const std::string text = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    ASSERT_TRUE(platform::write_export_file(folder / "holidays.ics", text).ok());
    EXPECT_EQ(read_text(folder / "holidays.ics"), text);
    for (const Leftover& l : leftovers) EXPECT_EQ(fs::exists(folder / l.name), l.stays) << l.name;
}

}  // namespace
}  // namespace kelvora

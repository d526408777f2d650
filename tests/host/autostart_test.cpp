// The XDG autostart entry and the application data folder on real files in a
// temporary XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "temp_folder.h"

namespace kelvora {
namespace {

using testing::TempFolder;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Reads values back the way a desktop session does, by the freedesktop.org
// desktop-entry rules: undo the string escapes; for Exec, then split by the
// quoting rules and replace the "%%" field code. Fails the test on anything
// malformed.
std::string unescape_string(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        if (++i == value.size()) {
            ADD_FAILURE() << "dangling backslash";
            return {};
        }
        switch (value[i]) {
            case 's': unescaped += ' '; break;
            case 'n': unescaped += '\n'; break;
            case 't': unescaped += '\t'; break;
            case 'r': unescaped += '\r'; break;
            case '\\': unescaped += '\\'; break;
            default: ADD_FAILURE() << "unknown string escape \\" << value[i]; return {};
        }
    }
    return unescaped;
}

std::vector<std::string> exec_arguments(const std::string& value) {
    const std::string unescaped = unescape_string(value);

    std::vector<std::string> arguments;
    std::optional<std::string> current;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (current) arguments.push_back(*current);
            current.reset();
        } else if (c == '"') {
            if (!current) current.emplace();
            for (++i;; ++i) {
                if (i == unescaped.size()) {
                    ADD_FAILURE() << "unclosed quote";
                    return {};
                }
                char q = unescaped[i];
                if (q == '"') break;
                if (q == '\\') {
                    char next = i + 1 < unescaped.size() ? unescaped[i + 1] : '\0';
                    if (next != '"' && next != '`' && next != '$' && next != '\\') {
                        ADD_FAILURE() << "bad escape inside quotes";
                        return {};
                    }
                    *current += next;
                    ++i;
                } else if (q == '`' || q == '$') {
                    ADD_FAILURE() << "unescaped reserved character inside quotes";
                    return {};
                } else {
                    *current += q;
                }
            }
        } else {
            if (!current) current.emplace();
            *current += c;
        }
    }
    if (current) arguments.push_back(*current);

    for (auto& argument : arguments) {
        std::string expanded;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%') {
                expanded += argument[i];
                continue;
            }
            if (i + 1 < argument.size() && argument[i + 1] == '%') {
                expanded += '%';
                ++i;
                continue;
            }
            ADD_FAILURE() << "field code in Exec";
            return {};
        }
        argument = expanded;
    }
    return arguments;
}

// The value of `key` in the [Desktop Entry] group.
std::optional<std::string> entry_value(const std::string& text, const std::string& key) {
    std::size_t start = 0;
    bool in_group = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == '[')
            in_group = line == "[Desktop Entry]";
        else if (in_group && line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

class AutostartTest : public ::testing::Test {
protected:
    std::filesystem::path entry() const { return config / "autostart" / "Kelvora.desktop"; }

    TempFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    platform::SystemAutostart autostart{"Kelvora", "/opt/kelvora/bin/kelvora"};
};

TEST_F(AutostartTest, RegisterCheckUnregister) {
    EXPECT_EQ(autostart.is_registered().value(), false);

    ASSERT_TRUE(autostart.register_item().ok());
    const std::string text = testing::read_text(entry());
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_EQ(entry_value(text, "Type"), "Application");
    EXPECT_EQ(entry_value(text, "Name"), "Kelvora");
    EXPECT_EQ(entry_value(text, "X-GNOME-Autostart-enabled"), "true");
    EXPECT_EQ(entry_value(text, "Hidden"), std::nullopt);
    EXPECT_EQ(exec_arguments(*entry_value(text, "Exec")),
              std::vector<std::string>{"/opt/kelvora/bin/kelvora"});
    // What sessions test before starting the item: gone after an uninstall.
    EXPECT_EQ(entry_value(text, "TryExec"), "/opt/kelvora/bin/kelvora");
    EXPECT_EQ(autostart.is_registered().value(), true);
    ASSERT_TRUE(autostart.register_item().ok());  // again: still one entry, still registered
    EXPECT_EQ(testing::read_text(entry()), text);

    ASSERT_TRUE(autostart.unregister_item().ok());
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_EQ(autostart.is_registered().value(), false);
    EXPECT_TRUE(autostart.unregister_item().ok());  // nothing to remove is fine
}

TEST_F(AutostartTest, SwitchedOffEntriesDoNotCount) {
    struct Case {
        std::string text;
        bool registered;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"[Desktop Entry]\nType=Application\nExec=x\n", true},
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\nHidden = true\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nExec=x\n[Desktop Action off]\nHidden=true\n", true},
        {"# Hidden=true\n[Desktop Entry]\nExec=x\n", true},
    };
    // clang-format on
    std::filesystem::create_directories(entry().parent_path());
    for (const auto& c : cases) {
        testing::write_text(entry(), c.text);
        auto registered = autostart.is_registered();
        ASSERT_TRUE(registered.ok()) << registered.error();
        EXPECT_EQ(registered.value(), c.registered) << c.text;
    }
    // Registering approves a switched-off entry again.
    ASSERT_TRUE(autostart.register_item().ok());
    EXPECT_EQ(autostart.is_registered().value(), true);
}

// Runs a shell command line (the arguments travel in the environment) and
// answers its exit status.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The entry is read by the session's own programs: GLib (`gio launch`, as
// GNOME's and most sessions' start-up does) and systemd's autostart
// generator, whose unit systemd must then accept.
TEST_F(AutostartTest, SessionsStartTheEntryFromAnyPathTheyCanRepresent) {
    const std::vector<std::string> folders = {
        "plain",
        "with spaces  twice",
        "shell;&|<>*?#~!^",
        "=[]{}(),+@",
        "\xC3\xBCn\xC3\xAF \xE0\xA4\xA8\xE0\xA5\x87\xE0\xA4\xAA\xE0\xA4\xBE\xE0\xA4\xB2",
    };
    for (const auto& name : folders) {
        SCOPED_TRACE(name);
        TempFolder work;
        const auto program = work / name / "kelvora";
        std::filesystem::create_directories(program.parent_path());
        // Writes the path it was started by.
        testing::write_text(program, "#!/bin/sh\nprintf '%s' \"$0\" > \"$MARKER\"\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);

        platform::SystemAutostart item("Kelvora", program);
        auto registered = item.register_item();
        ASSERT_TRUE(registered.ok()) << registered.error();
        EXPECT_EQ(item.is_registered().value(), true);
        EXPECT_EQ(entry_value(testing::read_text(entry()), "TryExec"), program.string());

        ScopedEnv marker("MARKER", (work / "started").c_str());
        ScopedEnv entry_env("ENTRY", entry().c_str());
        ASSERT_EQ(run("gio launch \"$ENTRY\""), 0) << testing::read_text(entry());
        // The shell creates the file before it writes the path: wait for the path.
        const auto started = [&] {
            std::error_code error;
            return std::filesystem::file_size(work / "started", error) > 0 && !error;
        };
        for (int i = 0; i < 400 && !started(); ++i) usleep(25'000);
        EXPECT_EQ(testing::read_text(work / "started"), program.string());

        const auto units = work / "units";
        const auto runtime = work / "runtime";
        std::filesystem::create_directories(units);
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ScopedEnv units_env("UNITS", units.c_str());
        ScopedEnv dirs("XDG_CONFIG_DIRS", (work / "no-system-entries").c_str());
        ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.c_str());
        ASSERT_EQ(run("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator "
                      "\"$UNITS\" \"$UNITS\" \"$UNITS\""),
                  0);
        const auto unit = units / "app-Kelvora@autostart.service";
        ASSERT_TRUE(std::filesystem::exists(unit)) << testing::read_text(entry());
        EXPECT_NE(testing::read_text(unit).find(program.string()), std::string::npos)
            << testing::read_text(unit);
        ScopedEnv unit_env("UNIT", unit.c_str());
        EXPECT_EQ(run("systemd-analyze verify --user \"$UNIT\" >/dev/null 2>&1"), 0)
            << testing::read_text(unit);
        ASSERT_TRUE(item.unregister_item().ok());
    }
}

TEST_F(AutostartTest, PathsNoSessionCanStartAreRefusedClearly) {
    struct Case {
        std::string path;
        std::string reason;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"/opt/100%/kelvora", "`%`"},
        {"/opt/a\\b/kelvora", "`\\`"},
        {"/opt/\"q\"/kelvora", "`\"`"},
        {"/home/o'brien/kelvora", "`'`"},
        {"/opt/$HOME/kelvora", "`$`"},
        {"/opt/`id`/kelvora", "```"},
        {"/opt/new\nline/kelvora", "control character"},
        {"/opt/tab\tbed/kelvora", "control character"},
        {"/opt/\xFF\xFE/kelvora", "UTF-8"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        platform::SystemAutostart item("Kelvora", c.path);
        auto registered = item.register_item();
        ASSERT_FALSE(registered.ok());
        EXPECT_NE(registered.error().find(c.reason), std::string::npos) << registered.error();
        EXPECT_FALSE(std::filesystem::exists(entry()));
        // An entry left by an older version for such a path starts nothing.
        std::filesystem::create_directories(entry().parent_path());
        testing::write_text(entry(), "[Desktop Entry]\nType=Application\nExec=x\n");
        EXPECT_EQ(item.is_registered().value(), false);
        std::filesystem::remove(entry());
    }
}

TEST_F(AutostartTest, OnlyARegularEntryCounts) {
    std::filesystem::create_directories(entry().parent_path());
    // A FIFO would block the read; neither it nor a folder starts anything.
    ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
    EXPECT_EQ(autostart.is_registered().value(), false);
    ASSERT_TRUE(autostart.register_item().ok());
    EXPECT_EQ(autostart.is_registered().value(), true);

    testing::write_text(entry(), "[Desktop Entry]\nHidden=false\n");
    std::filesystem::resize_file(entry(), 512ull << 20);
    EXPECT_EQ(autostart.is_registered().value(), false);
}

TEST_F(AutostartTest, FailuresCarryTheSystemText) {
    // A file where the autostart folder belongs.
    testing::write_text(config / "autostart", "");
    auto registered = autostart.register_item();
    ASSERT_FALSE(registered.ok());
    EXPECT_FALSE(registered.error().empty());
    auto state = autostart.is_registered();
    EXPECT_TRUE(!state.ok() || !state.value());
}

TEST_F(AutostartTest, FallsBackToHomeConfig) {
    TempFolder home;
    ScopedEnv home_env{"HOME", home.path().c_str()};
    for (const char* unusable : {"", "relative/path"}) {
        ScopedEnv relative{"XDG_CONFIG_HOME", unusable};
        ASSERT_TRUE(autostart.register_item().ok());
        EXPECT_TRUE(std::filesystem::exists(home / ".config/autostart/Kelvora.desktop"));
        ASSERT_TRUE(autostart.unregister_item().ok());
    }
}

TEST(AppDataFolder, IsCreatedUnderTheConfigHome) {
    TempFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", (config.path() / "deeper/still").c_str()};
    auto folder = platform::app_data_folder("io.example.Test");
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(folder.value(), config.path() / "deeper/still/io.example.Test");
    EXPECT_TRUE(std::filesystem::is_directory(folder.value()));

    testing::write_text(config / "blocked", "");
    ScopedEnv blocked{"XDG_CONFIG_HOME", (config.path() / "blocked").c_str()};
    auto failed = platform::app_data_folder("io.example.Test");
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().empty());
}

TEST(AppDataFolder, ExecutablePathIsThisProgram) {
    auto path = platform::executable_path();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value().filename(), "kelvora_host_tests");
    EXPECT_TRUE(path.value().is_absolute());
}

}  // namespace
}  // namespace kelvora

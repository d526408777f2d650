// Reading the program's small files: whole, up to the cap and not a byte past it,
// whatever the file's size against the cap and the buffer's first guess.
#include "platform/small_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace kelvora {
namespace {

TEST(SmallFileTest, ReadsWholeFilesUpToTheCapAndRefusesLarger) {
    testing::TempFolder folder;
    const auto path = folder / "file.txt";
    struct Case {
        std::size_t size;
        std::size_t cap;
        bool readable;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0, 16, true},
        {5, 16, true},
        {16, 16, true},
        {17, 16, false},
        {4095, 1 << 20, true},
        {4096, 1 << 20, true},
        {70000, 1 << 20, true},   // past the first guesses of any buffer
        {1 << 20, 1 << 20, true},
        {(1 << 20) + 1, 1 << 20, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, cap " + std::to_string(c.cap));
        std::string text(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) text[i] = static_cast<char>('a' + i % 26);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        const SmallFile file = read_small_file(path, c.cap);
        if (c.readable) {
            EXPECT_EQ(file.kind, SmallFile::Kind::text);
            EXPECT_EQ(file.text, text);
        } else {
            EXPECT_EQ(file.kind, SmallFile::Kind::unusable);
        }
    }
    EXPECT_EQ(read_small_file(folder / "absent.txt", 16).kind, SmallFile::Kind::missing);
}

}  // namespace
}  // namespace kelvora

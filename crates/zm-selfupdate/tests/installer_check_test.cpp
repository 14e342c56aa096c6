/*
 * Checks that an installer is recognised by its bytes: at the start of the file for Windows and
 * Linux, at a fixed distance from the end for macOS. A path that cannot be read as a file gives
 * false, not an error.
 */
#include "zm_selfupdate/installer_check.h"

#include <gtest/gtest.h>

#include "update_test_support.h"

namespace zm_selfupdate {
namespace {

using namespace testing;

struct MagicCase {
    const char* name;
    Platform platform;
    std::string bytes;
    bool expected;
};

TEST(CheckInstallerMagic, RecognisesEachPlatformsInstaller) {
    // 4 + 508 bytes make the 512-byte trailer, which must start exactly 512 bytes before the end.
    // Dropping the first byte leaves 511, too short; adding "x" makes 513, so the check starts at
    // offset 1 and reads "oly".
    const std::string trailer = "koly" + std::string(508, '\0');
    // The ELF literals are split after \x7F because the E would otherwise be read as another hex
    // digit.
    const MagicCase cases[] = {
        {"disk image", Platform::MacOs, disk_image(4096), true},
        {"disk image of exactly its trailer", Platform::MacOs, trailer, true},
        {"disk image shorter than 512 bytes", Platform::MacOs, trailer.substr(1), false},
        {"trailer one byte off", Platform::MacOs, trailer + "x", false},
        {"windows executable as disk image", Platform::MacOs, "MZ" + std::string(600, 'x'), false},
        {"windows executable", Platform::Windows, "MZ\x90", true},
        {"windows, one byte", Platform::Windows, "M", false},
        {"windows, lower case", Platform::Windows, "mz\x90", false},
        {"elf", Platform::Linux,
         std::string("\x7F"
                     "ELF\x02",
                     5),
         true},
        {"elf, short", Platform::Linux,
         std::string("\x7F"
                     "EL",
                     3),
         false},
        {"script as elf", Platform::Linux, "#!/bin/sh\n", false},
        {"empty", Platform::Linux, "", false},
    };
    zm_test::TempDir dir;
    for (const MagicCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "installer";
        // Each row replaces the whole content of the same file, so no bytes of a longer earlier
        // row may remain.
        put(file, c.bytes);
        EXPECT_EQ(check_installer_magic(file, c.platform), c.expected);
    }
    EXPECT_FALSE(check_installer_magic(dir / "missing", Platform::MacOs));
    EXPECT_FALSE(check_installer_magic(dir.path(), Platform::MacOs)) << "a directory";
}

}  // namespace
}  // namespace zm_selfupdate

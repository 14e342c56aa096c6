/*
 * Checks which UUID texts count as placeholders and that physical memory is reported at a
 * plausible size.
 */
#include "zm_platform/hw.h"

#include <gtest/gtest.h>

namespace zm_platform::hw {
namespace {

TEST(HwTest, RecognisesPlaceholderUuids) {
    // Surrounding whitespace and letter case do not matter, but the layout does: missing dashes,
    // one digit too many or an underscore make the text an ordinary value.
    const std::pair<const char*, bool> cases[] = {
        {"  00000000-0000-0000-0000-000000000000\n", true},
        {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", true},
        {"FfFfFfFf-FFFF-ffff-FFFF-FFFFFFFFFFFF", true},
        {"564D2A1E-0C2B-4F7E-8B1D-3A9F0E6C1234", false},
        {"abc", false},
        {"00000000000000000000000000000000", false},
        {"00000000-0000-0000-0000-0000000000000", false},
        {"00000000_0000-0000-0000-000000000000", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_placeholder_uuid(text), expected) << text;
}

TEST(HwTest, ReportsPhysicalMemory) {
    // 64 MiB is a floor that holds on test machines whatever their size.
    EXPECT_GT(total_memory(), 64ull * 1024 * 1024);
}

}  // namespace
}  // namespace zm_platform::hw

/*
 * Checks how a hardware id is derived from ioreg output, and what replaces it when that output is
 * unusable. The parsing tests feed text straight to platform_uuid_in. The fixture tests run a
 * shell script in place of ioreg, so they cover starting, timing out and killing the tool as well.
 * Ids are compared with the first half of a SHA-256 digest, computed here independently for the
 * fallback input.
 */
#include "zm_platform/hw_id.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "zm_platform/hw.h"
#include "zm_test/temp_dir.h"

namespace zm_platform::hw {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string sha256_prefix(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // 16 of the 32 digest bytes are used, giving 32 hex digits. The high half of each byte comes
    // first, so 0xba becomes "ba".
    for (unsigned int i = 0; i < 16; ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

TEST(PlatformUuidTest, ReadsTheQuotedValueAfterTheKey) {
    // Whitespace around the equals sign is allowed, the value is trimmed (a no-break space
    // included), and the first of two keys wins. Placeholder or blank values, a missing quote and
    // a separator other than the equals sign give no value.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"+-o Mac  <class IOPlatformExpertDevice>\n  {\n"
         "    \"IOPlatformSerialNumber\" = \"C02X\"\n"
         "    \"IOPlatformUUID\" = \"564D2A1E-0C2B-4F7E-8B1D-3A9F0E6c1234\"\n  }\n",
         "564D2A1E-0C2B-4F7E-8B1D-3A9F0E6c1234"},
        {"\"IOPlatformUUID\"=\"abc\"", "abc"},
        {"\"IOPlatformUUID\" \t\n=\n \" \u00a0abc \"", "abc"},
        {"\"IOPlatformUUID\" = \"first\" \"IOPlatformUUID\" = \"second\"", "first"},
        {"\"IOPlatformUUID\" = \"00000000-0000-0000-0000-000000000000\"", std::nullopt},
        {"\"IOPlatformUUID\" = \"ffffffff-ffff-ffff-ffff-ffffffffffff\"", std::nullopt},
        {"\"IOPlatformUUID\" = \"  \"", std::nullopt},
        {"\"IOPlatformUUID\" = \"unterminated", std::nullopt},
        {"\"IOPlatformUUID\" = abc", std::nullopt},
        {"\"IOPlatformUUID\" : \"abc\"", std::nullopt},
        {"IOPlatformUUID = \"abc\"", std::nullopt},
        {"\"IOPlatformUUID\"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(platform_uuid_in(output), expected) << output;
}

TEST(PlatformUuidTest, FallbackNamesThisMachine) {
    // Zero filled and one byte larger than the size passed below, so the name stays terminated
    // even if gethostname fills its share.
    char host[258] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string input = fallback_digest_input();
    EXPECT_TRUE(input.starts_with("no-mac|" + std::string(host) + "|")) << input;
    // The total_memory figure sits between bars just before the fixed ending, so a change in
    // reported memory changes the fallback id.
    EXPECT_TRUE(input.ends_with("|" + std::to_string(total_memory()) + "|darwin|x64")) << input;
}

class HardwareIdTest : public ::testing::Test {
  protected:
    // An ioreg stand-in that records its arguments and pid, then runs `body`.
    ToolPaths stub(const std::string& body) {
        const fs::path script = dir_ / "ioreg";
        // Arguments and pid are written before the body runs, so they are available even when the
        // body hangs or fails.
        zm_test::write_file(script, "#!/bin/sh\necho \"$@\" > '" + (dir_ / "args").string() +
                                        "'\necho $$ > '" + (dir_ / "pid").string() + "'\n" + body +
                                        "\n");
        fs::permissions(script, fs::perms::owner_all);
        return ToolPaths("/bin/true", script);
    }

    zm_test::TempDir dir_;
};

TEST_F(HardwareIdTest, DigestsThePlatformUuidIoregReports) {
    // Any value is used as it is, whatever its length; the exit status is not looked at.
    const ToolPaths tools = stub("printf '    \"IOPlatformUUID\" = \"abc\"\\n'; exit 3");
    // The expected text is the first 32 hex digits of the SHA-256 of "abc".
    EXPECT_EQ(hardware_install_id(tools), "ba7816bf8f01cfea414140de5dae2223");
    // echo joins the arguments with spaces and ends the line, hence the newline.
    EXPECT_EQ(zm_test::read_file(dir_ / "args"), "-rd1 -c IOPlatformExpertDevice\n");
}

TEST_F(HardwareIdTest, FallsBackWithoutAUsablePlatformUuid) {
    // Each failure below must lead to this same id, which does not depend on what the script
    // printed.
    const std::string expected = sha256_prefix(fallback_digest_input());
    const std::string outputs[] = {
        "printf '\"IOPlatformUUID\" = \"00000000-0000-0000-0000-000000000000\"'",
        "printf '\"IOPlatformUUID\" = \"ffffffff-ffff-ffff-ffff-ffffffffffff\"'",
        "printf '\"IOPlatformUUID\" = \"\\377abc\"'",  // not UTF-8
        "exit 1",
    };
    for (const auto& body : outputs) EXPECT_EQ(hardware_install_id(stub(body)), expected) << body;
    // A tool that cannot be started is handled like one that prints nothing useful.
    EXPECT_EQ(hardware_install_id(ToolPaths("/bin/true", dir_ / "missing")), expected);
    EXPECT_EQ(expected.size(), 32u);
    EXPECT_EQ(expected.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(HardwareIdTest, HangingIoregIsKilledAndIgnored) {
    // The value is printed before the hang, so this also shows that output from a timed-out run is
    // discarded. exec keeps the shell's pid, so the recorded pid is that of the sleep.
    const ToolPaths tools = stub("printf '\"IOPlatformUUID\" = \"abc\"'; exec sleep 30");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform_uuid(tools, 300ms), std::nullopt);
    // Far below the 30 second sleep, yet generous enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    const pid_t pid = std::stoi(zm_test::read_file(dir_ / "pid"));
    // Signal 0 only tests for existence. A killed but unreaped child would still be found, so
    // ESRCH shows that it was reaped too.
    EXPECT_EQ(::kill(pid, 0), -1) << "the child is killed and reaped";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(HardwareIdTest, OutputHeldOpenByALeftoverProcessIsNotWaitedFor) {
    // ioreg exits, but something it started keeps the pipe open.
    const ToolPaths tools = stub("sleep 3 & printf '\"IOPlatformUUID\" = \"abc\"'");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform_uuid(tools, 300ms), std::nullopt);
    // Below those three seconds, so the call must have stopped at its own 300 ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

}  // namespace
}  // namespace zm_platform::hw

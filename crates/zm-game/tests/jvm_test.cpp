#include "zm_game/jvm.h"

#include <gtest/gtest.h>

#include "zm_game/template.h"

namespace {

using namespace zm_game::args;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(DenyList, RefusedTokens) {
    using Tokens = std::vector<std::string>;
    struct Case {
        Tokens tokens;
        std::optional<std::string> refused;
    };
    const std::vector<Case> cases = {
        {{"-Xss1M", "-JavaAgent:x.jar", "Main"}, "-JavaAgent:x.jar"},
        {{"-XX:OnError=cmd"}, "-XX:OnError=cmd"},
        {{"-xx:onoutofmemoryerror=sh"}, "-xx:onoutofmemoryerror=sh"},
        {{"-Xbootclasspath/a:x"}, "-Xbootclasspath/a:x"},
        {{"-agentlib:jdwp=x", "-agentpath:/a.so"}, "-agentlib:jdwp=x"},
        {{"-XX:+HeapDumpOnOutOfMemoryError", "Main"}, std::nullopt},
        // Anywhere, game arguments included.
        {{"Main", "--x", "-agentpath:/a.so"}, "-agentpath:/a.so"},
        // Before the main class only: argument files and options read from elsewhere.
        {{"@opts.txt", "Main"}, "@opts.txt"},
        {{"-cp", "@cp.txt", "Main"}, "@cp.txt"},
        {{"-XX:VMOptionsFile=/tmp/o", "Main"}, "-XX:VMOptionsFile=/tmp/o"},
        {{"-XX:Flags=.hotspotrc", "Main"}, "-XX:Flags=.hotspotrc"},
        {{"-Xrunhprof", "Main"}, "-Xrunhprof"},
        {{"-XRUNjdwp:transport=dt_socket", "Main"}, "-XRUNjdwp:transport=dt_socket"},
        // The value of a path option is not the main class.
        {{"-cp", "a.jar:b.jar", "-Xrunx", "Main"}, "-Xrunx"},
        {{"--module-path", "mods", "-p", "more", "@late", "Main"}, "@late"},
        {{"--class-path", "x", "-classpath", "y", "Main", "@nick", "-Xrunlike"}, std::nullopt},
        {{"-cp", "x", "Main", "--username", "@nick", "-XX:Flags=x"}, std::nullopt},
        // Every launcher option with a separate value, in either case.
        {{"--add-opens", "java.base/java.lang=ALL-UNNAMED", "@agent.args", "Main"}, "@agent.args"},
        {{"--add-exports", "a/b=c", "-XX:VMOptionsFile=o", "Main"}, "-XX:VMOptionsFile=o"},
        {{"--add-reads", "a=b", "@f", "Main"}, "@f"},
        {{"--add-modules", "ALL-SYSTEM", "-XX:Flags=f", "Main"}, "-XX:Flags=f"},
        {{"--limit-modules", "java.base", "@f", "Main"}, "@f"},
        {{"--upgrade-module-path", "u", "@f", "Main"}, "@f"},
        {{"--enable-native-access", "ALL-UNNAMED", "@f", "Main"}, "@f"},
        {{"--patch-module", "jdk.zipfs=p", "@f", "Main"}, "@f"},
        {{"--source", "17", "-Xrunx", "Main.java"}, "-Xrunx"},
        {{"-d", "java.base", "@f"}, "@f"},
        {{"--describe-module", "java.base", "@f"}, "@f"},
        {{"--ADD-OPENS", "x", "@f", "Main"}, "@f"},
        // The launcher's own reading is exact: "--add-Opens" takes no value, so
        // "--add-opens" takes "X" and the argument file still comes first.
        {{"--add-Opens", "--add-opens", "X", "@agent.args", "-cp", "x", "Main"}, "@agent.args"},
        {{"--Patch-Module", "--patch-module", "jdk.zipfs=p", "@f", "Main"}, "@f"},
        // The "=" forms keep their value in the token.
        {{"--add-opens=java.base/java.lang=ALL-UNNAMED", "Main", "@nick"}, std::nullopt},
        {{"--add-modules=x", "@f", "Main"}, "@f"},
        // The main entry after -jar and -m is not an option's value.
        {{"-jar", "game.jar", "@nick"}, std::nullopt},
        {{"-jar", "@f"}, "@f"},
        {{"-m", "mod/Main", "@nick"}, std::nullopt},
        {{"--module=mod/Main", "@nick", "-XX:Flags=x"}, std::nullopt},
        {{"--MODULE=mod/Main", "@nick"}, "@nick"},
        // Classes patched into a platform module.
        {{"--patch-module", "java.base=/tmp/p", "Main"}, "--patch-module java.base=/tmp/p"},
        {{"--Patch-Module", "JAVA.desktop=p", "Main"}, "--patch-module JAVA.desktop=p"},
        {{"--patch-module=java.base=/tmp/p", "Main"}, "--patch-module=java.base=/tmp/p"},
        {{"-cp", "x", "--patch-module", "java.logging=p", "Main"}, "--patch-module java.logging=p"},
        {{"--patch-module", "jdk.zipfs=p", "--patch-module=mine=q", "Main"}, std::nullopt},
        {{"Main", "--patch-module", "java.base=p"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_blocked_argument(c.tokens), c.refused)
            << (c.tokens.empty() ? "" : c.tokens.front());
    }
    const auto error = check_template_arguments({"-javaagent:evil.jar"});
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error().display(),
              "Отклонён потенциально опасный аргумент JVM: -javaagent:evil.jar");
}

TEST(Heap, AutomaticAndCappedSizes) {
    struct Case {
        std::uint32_t ram;
        std::uint64_t memory;
        std::uint32_t heap;
    };
    const std::vector<Case> cases = {
        {0, 32 * kGiB, 4096},
        {0, 16 * kGiB, 4096},
        {0, 8 * kGiB, 4096},
        {0, 6 * kGiB, 3072},
        {0, 5 * kGiB, 2048},
        {0, 4 * kGiB, 2048},
        {0, 0, 2048},
        // Explicit: capped at max(2048, min(0.7 * S, S - 4096)).
        {6000, 8 * kGiB, 4096},
        {4096, 8 * kGiB, 4096},
        {4097, 8 * kGiB, 4096},
        {20000, 16 * kGiB, 11468},
        {11468, 16 * kGiB, 11468},
        {30000, 32 * kGiB, 22937},
        {22937, 32 * kGiB, 22937},
        {3000, 4 * kGiB, 2048},
        {3000, 6 * kGiB, 2048},
        {256, 4 * kGiB, 256},
        {5000, 0, 2048},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_ram_mb(c.ram, c.memory), c.heap)
            << "ram " << c.ram << " memory " << c.memory / kGiB << " GiB";
    }
}

TEST(JvmOptions, OrderAndOptionalParts) {
    const std::vector<std::string> collector = {
        "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
        "-XX:G1NewSizePercent=20",          "-XX:G1ReservePercent=20",
        "-XX:MaxGCPauseMillis=50",          "-XX:G1HeapRegionSize=16M"};
    auto with = [&](std::vector<std::string> rest) {
        auto all = collector;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    EXPECT_EQ(build_jvm_options(std::nullopt, 256, std::nullopt), with({"-Xms256M", "-Xmx256M"}));
    EXPECT_EQ(build_jvm_options(std::filesystem::path("/data/tmp"), 4096, "tok.EN_1-x"),
              with({"-Djava.io.tmpdir=/data/tmp", "-Xms512M", "-Xmx4096M",
                    "-Dzelmora.launchToken=tok.EN_1-x"}));
    for (const std::string bad : {"", "has space", "semi;colon", "ünï"}) {
        EXPECT_EQ(build_jvm_options(std::nullopt, 512, bad), with({"-Xms512M", "-Xmx512M"})) << bad;
    }
}

TEST(Masking, PositionalAndByValue) {
    const std::vector<std::string> arguments = {"-Dzelmora.launchToken=LT123",
                                                "-cp",
                                                "a.jar",
                                                "Main",
                                                "--accessToken",
                                                "AT.secret",
                                                "--uuid",
                                                "0",
                                                "--echo=AT.secret/x",
                                                "LT123",
                                                "--accessToken"};
    EXPECT_EQ(mask_for_log(arguments, {"AT.secret", "LT123"}),
              "-Dzelmora.launchToken=*** -cp a.jar Main --accessToken *** --uuid 0 "
              "--echo=***/x *** --accessToken");
    // Offline: the placeholder "0" is never masked by value.
    EXPECT_EQ(mask_for_log({"--accessToken", "0", "--xuid", "0"}, {"0", ""}),
              "--accessToken *** --xuid 0");
    EXPECT_EQ(mask_for_log({}, {}), "");
}

TEST(Masking, SecretAsPlaceholderSubstitutionCleanedIt) {
    // Substitution drops quotes and control characters from the access token.
    const std::string token =
        "AT\"se\x01"
        "cret\t";
    const std::vector<std::string> arguments = {"--session=" + clean_placeholder_value(token),
                                                "--accessToken", clean_placeholder_value(token)};
    EXPECT_EQ(mask_for_log(arguments, {token}), "--session=*** --accessToken ***");
    // A token that is cleaned to the offline placeholder masks only its own form.
    EXPECT_EQ(mask_for_log({"--x", "0", "\"0"}, {"\"0"}), "--x 0 ***");
}

}  // namespace

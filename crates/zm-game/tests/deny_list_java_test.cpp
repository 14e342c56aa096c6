// The refused JVM arguments against the real Java 17 launcher: each refused
// template would run its payload if given to java, and the game start refuses
// it before anything is spawned.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zm_game/args.h"
#include "zm_platform/child.h"
#include "zm_test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace zm_game::args;

struct Case {
    std::string template_text;
    bool refused;
};

// The main class of the agent jar does nothing: only a payload writes the marker.
const std::vector<Case> kCases = {
    {"@${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"--add-opens java.base/java.lang=ALL-UNNAMED @${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"--add-opens java.base/java.lang=ALL-UNNAMED -XX:VMOptionsFile=${argfile} -cp ${agent_jar} "
     "MarkerAgent",
     true},
    {"--add-modules ALL-SYSTEM -XX:VMOptionsFile=${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"--add-exports java.base/sun.nio.ch=ALL-UNNAMED @${argfile} -cp ${agent_jar} MarkerAgent",
     true},
    {"--add-reads java.base=ALL-UNNAMED @${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"--limit-modules java.base,java.instrument @${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"--upgrade-module-path ${empty_dir} @${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"--module-path ${empty_dir} @${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"--enable-native-access ALL-UNNAMED @${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"-d java.base @${argfile}", true},
    {"--add-opens=java.base/java.lang=ALL-UNNAMED @${argfile} -cp ${agent_jar} MarkerAgent", true},
    {"--patch-module java.base=${patch_dir} -Dzm.marker=${marker} -cp ${agent_jar} MarkerAgent",
     true},
    {"-cp ${agent_jar} --patch-module=java.base=${patch_dir} -Dzm.marker=${marker} MarkerAgent",
     true},
    // After the main class an argument file is the game's own text.
    {"-cp ${agent_jar} MarkerAgent @${argfile}", false},
    {"--add-opens=java.base/java.lang=ALL-UNNAMED -cp ${agent_jar} MarkerAgent @${argfile}", false},
};

TEST(DenyListWithRealJava, RefusedFormsWouldRunTheirPayloadAndAreNeverStarted) {
    const zm_test::TempDir dir;
    fs::create_directories(dir / "empty");

    struct Run {
        const Case* c;
        fs::path marker;
        pid_t pid = -1;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const fs::path marker = dir / ("marker-" + std::to_string(i));
        const fs::path argfile = dir / ("agent-" + std::to_string(i) + ".args");
        std::ofstream(argfile) << "-javaagent:" << ZM_PAYLOAD_AGENT_JAR << "=" << marker.string()
                               << "\n";
        PreparedCommand command;
        command.template_text = kCases[i].template_text;
        command.values.set("agent_jar", ZM_PAYLOAD_AGENT_JAR);
        command.values.set("patch_dir", ZM_PAYLOAD_PATCH_DIR);
        command.values.set("argfile", argfile.string());
        command.values.set("marker", marker.string());
        command.values.set("empty_dir", (dir / "empty").string());

        // The game start's own check: a refused template never reaches the spawn.
        const auto checked = template_tokens(command);
        ASSERT_EQ(checked.has_value(), !kCases[i].refused) << kCases[i].template_text;
        if (kCases[i].refused) {
            EXPECT_TRUE(
                std::holds_alternative<zm_game::GameError::DangerousJvmArg>(checked.error().reason))
                << kCases[i].template_text;
        }

        // The same tokens given straight to java.
        const auto substituted = substitute_placeholders(command.template_text, command.values);
        ASSERT_TRUE(substituted.has_value());
        zm_platform::ChildSpec spec;
        spec.program = ZM_TEST_REAL_JAVA;
        spec.args = split_arguments(*substituted);
        spec.working_dir = dir.path().string();
        const auto pid = zm_platform::spawn_child(spec);
        ASSERT_TRUE(pid.has_value()) << pid.error().text();
        runs.push_back({&kCases[i], marker, *pid});
    }
    for (const auto& run : runs) {
        ASSERT_TRUE(zm_platform::wait_child(run.pid).has_value());
        EXPECT_EQ(fs::exists(run.marker), run.c->refused)
            << (run.c->refused ? "the payload did not run when given to java: "
                               : "the payload ran: ")
            << run.c->template_text;
    }
}

}  // namespace

#include "zm_game/java.h"

#include <gtest/gtest.h>

#include <chrono>

#include "zm_test/log_capture.h"
#include "zm_test/standin.h"
#include "zm_test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zm_game::java::JavaCache;
using zm_game::java::JavaLookup;
using zm_test::standin::FakeJava;
using zm_test::standin::plant_java;

TEST(JavaVersionText, MajorVersionComesFromTheFirstMatch) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> major;
    };
    const Case cases[] = {
        {"openjdk 21.0.5 2024-10-15 LTS\nOpenJDK Runtime Environment", 21},
        {"java 22.0.1 2024-04-16\n", 22},
        {"OpenJDK\t17.0.2", 17},
        {"Picked up _JAVA_OPTIONS\nJAVA  23", 23},
        {"\nopenjdk 21.0.2 2024-01-16", 21},  // empty standard output, version on standard error
        {"openjdk 17 first\njava 21 second", 17},
        {"java version \"1.8.0_392\"", std::nullopt},
        {"javac 21.0.1", std::nullopt},
        {"openjdk 99999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zm_game::java::parse_java_version(c.text), c.major) << c.text;
    }
}

TEST(JavaProbe, ReadsEitherStreamAndRefusesFailures) {
    zm_test::TempDir dir;
    struct Case {
        FakeJava kind;
        std::optional<std::uint32_t> major;
    };
    const Case cases[] = {
        {FakeJava::Java21, 21},
        {FakeJava::Java17, 17},
        {FakeJava::StderrOnly21, 21},
        {FakeJava::RejectsVersion, std::nullopt},
    };
    int i = 0;
    for (const Case& c : cases) {
        const fs::path java = dir / std::to_string(i++) / "java";
        plant_java(java, c.kind);
        EXPECT_EQ(zm_game::java::probe_java_version(java), c.major) << java;
    }
    fs::create_directories(dir / "folder" / "java");
    EXPECT_EQ(zm_game::java::probe_java_version(dir / "folder" / "java"), std::nullopt);
    EXPECT_EQ(zm_game::java::probe_java_version(dir / "missing" / "java"), std::nullopt);
}

TEST(JavaProbe, RealJavaReportsItsVersion) {
    const auto major = zm_game::java::probe_java_version(zm_test::standin::real_java());
    ASSERT_TRUE(major.has_value());
    EXPECT_GE(*major, 17u);
}

TEST(JavaProbe, HangingJavaIsKilledAtTheLimit) {
    zm_test::TempDir dir;
    plant_java(dir / "java", FakeJava::Hang);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(zm_game::java::probe_java_version(dir / "java", std::chrono::milliseconds(200)),
              std::nullopt);
    // Far below the hung script's own 600 s: the probe gave up and killed it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

class JavaDetection : public ::testing::Test {
  protected:
    fs::path home(const std::string& name, FakeJava kind) {
        plant_java(dir_ / name / "bin" / "java", kind);
        return dir_ / name;
    }
    fs::path bin(const std::string& name, FakeJava kind) {
        plant_java(dir_ / name / "java", kind);
        return dir_ / name;
    }
    JavaLookup lookup(std::optional<std::string> java_home, std::optional<std::string> path) {
        JavaLookup l;
        l.java_home = std::move(java_home);
        l.path = std::move(path);
        l.probe_limit = std::chrono::seconds(30);
        return l;
    }

    zm_test::TempDir dir_;
};

TEST_F(JavaDetection, JavaHomeFirstThenTheFirstJavaOnPath) {
    zm_test::LogCapture::instance();
    const std::string j21 = home("h21", FakeJava::Java21).string();
    const std::string j17 = home("h17", FakeJava::Java17).string();
    const std::string p22 = bin("p22", FakeJava::Java22).string();
    const std::string p21 = bin("p21", FakeJava::Java21).string();
    const std::string p17 = bin("p17", FakeJava::Java17).string();
    fs::create_directories(dir_ / "jdir" / "java");
    const std::string jdir = (dir_ / "jdir").string();
    fs::create_directories(dir_ / "hdir" / "bin" / "java");
    const std::string hdir = (dir_ / "hdir").string();

    struct Case {
        std::optional<std::string> java_home;
        std::optional<std::string> path;
        std::optional<fs::path> chosen;
    };
    const Case cases[] = {
        {j21, p22, fs::path(j21) / "bin" / "java"},
        {j17, p21, fs::path(p21) / "java"},
        {std::nullopt, p17 + ":" + p21, std::nullopt},
        {"", "::" + jdir + ":  \"" + p21 + "\"  :" + p22, fs::path(p21) / "java"},
        {" " + j21, p22, fs::path(p22) / "java"},
        {hdir, p21, fs::path(p21) / "java"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        JavaCache cache;
        EXPECT_EQ(zm_game::java::detect_system_java(cache, lookup(c.java_home, c.path)), c.chosen)
            << c.java_home.value_or("-") << " | " << c.path.value_or("-");
    }
    EXPECT_FALSE(zm_test::LogCapture::instance()
                     .wait_for("[JavaDetect] System Java (JavaHome) version 17 is less than "
                               "required 21")
                     .empty());
}

TEST_F(JavaDetection, CacheAnswersUntilAChosenPathVanishes) {
    auto& log = zm_test::LogCapture::instance();
    const fs::path p21 = bin("cache21", FakeJava::Java21);
    const fs::path p22 = bin("cache22", FakeJava::Java22);
    const auto paths = lookup(std::nullopt, p21.string() + ":" + p22.string());
    JavaCache cache;
    ASSERT_EQ(zm_game::java::detect_system_java(cache, paths), p21 / "java");

    // Replaced in place by an older Java: not noticed, no probe runs.
    plant_java(p21 / "java", FakeJava::Java17);
    EXPECT_EQ(zm_game::java::detect_system_java(cache, paths), p21 / "java");

    fs::remove(p21 / "java");
    log.clear();
    EXPECT_EQ(zm_game::java::detect_system_java(cache, paths), p22 / "java");
    EXPECT_FALSE(
        log.wait_for("[JavaDetect] Cached Java path no longer exists — re-detecting").empty());
    ASSERT_TRUE(cache.candidates.has_value());
    EXPECT_EQ(cache.candidates->size(), 1u);
}

TEST_F(JavaDetection, JavaHomeAndPathJavasAreAskedAtOnce) {
    // Each Java answers only once the other one has started (or gives up after
    // about 10 s): asked one after the other, the first would fail.
    auto meeting_java = [&](const fs::path& file, const std::string& mine,
                            const std::string& other) {
        zm_test::standin::write_text(
            file, "#!/bin/sh\ntouch '" + (dir_ / mine).string() + "'\ni=0\nwhile [ ! -e '" +
                      (dir_ / other).string() +
                      "' ]; do\n  i=$((i+1)); [ $i -gt 1000 ] && exit 1; sleep 0.01\ndone\n"
                      "echo 'openjdk 21.0.5 2024-10-15 LTS'\n");
        fs::permissions(file, fs::perms::owner_all);
    };
    meeting_java(dir_ / "home" / "bin" / "java", "home-started", "path-started");
    meeting_java(dir_ / "bin" / "java", "path-started", "home-started");
    JavaCache cache;
    EXPECT_EQ(zm_game::java::detect_system_java(
                  cache, lookup((dir_ / "home").string(), (dir_ / "bin").string())),
              dir_ / "home" / "bin" / "java");
    ASSERT_TRUE(cache.candidates.has_value());
    const std::vector<zm_game::java::JavaCandidate> expected = {
        {dir_ / "home" / "bin" / "java", 21, zm_game::java::JavaSource::JavaHome},
        {dir_ / "bin" / "java", 21, zm_game::java::JavaSource::Path},
    };
    EXPECT_EQ(*cache.candidates, expected);
}

TEST_F(JavaDetection, EmptyResultIsCachedForGood) {
    const fs::path later = dir_ / "later";
    fs::create_directories(later);
    const auto paths = lookup(std::nullopt, later.string());
    JavaCache cache;
    EXPECT_EQ(zm_game::java::detect_system_java(cache, paths), std::nullopt);
    plant_java(later / "java", FakeJava::Java21);
    EXPECT_EQ(zm_game::java::detect_system_java(cache, paths), std::nullopt);
    ASSERT_TRUE(cache.candidates.has_value());
    EXPECT_TRUE(cache.candidates->empty());
}

}  // namespace

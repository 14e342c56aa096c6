/*
 * Checks how the classpath is built from the libraries folder and the client jar, and what is
 * logged about it. The fixture gives each test a fresh folder with an empty libraries directory
 * and a client jar, to which the tests add files or from which they remove them. Failures are
 * checked by their kind or text and by the path they name.
 */
#include "zm_game/classpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zm_test/log_capture.h"
#include "zm_test/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zm_game::GameError;
using zm_game::classpath::build_classpath;

class Classpath : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "libraries");
        fs::create_directories(dir_ / "client");
        zm_test::write_file(client_jar(), "jar");
    }
    fs::path lib(const fs::path& rest) const { return dir_ / "libraries" / rest; }
    fs::path client_jar() const { return dir_ / "client" / "client.jar"; }
    void put(const fs::path& rest) {
        fs::create_directories(lib(rest).parent_path());
        zm_test::write_file(lib(rest), "x");
    }

    zm_test::TempDir dir_;
};

// Left out of the expected text are readme.txt, c.JAR with its upper-case ending, and both links.
// Following the links would list b.jar and a/x.jar a second time.
TEST_F(Classpath, DepthFirstSortedJarsThenTheClientWithoutLinks) {
    put("b.jar");
    put("a.jar");
    put("a/x.jar");
    put("a/readme.txt");
    put("c.JAR");
    put("z/deep/y.jar");
    fs::create_directories(lib("a-dir.jar"));  // a folder named like a jar is walked, not taken
    put("a-dir.jar/in.jar");
    fs::create_symlink(lib("b.jar"), lib("link.jar"));
    fs::create_directory_symlink(lib("a"), lib("linked-dir"));

    const auto classpath = build_classpath(dir_.path());
    ASSERT_TRUE(classpath.has_value()) << classpath.error().display();
    // Bytewise, a prefix first: "a" < "a-dir.jar" < "a.jar".
    const std::string expected = lib("a/x.jar").string() + ":" + lib("a-dir.jar/in.jar").string() +
                                 ":" + lib("a.jar").string() + ":" + lib("b.jar").string() + ":" +
                                 lib("z/deep/y.jar").string() + ":" + client_jar().string();
    EXPECT_EQ(*classpath, expected);
}

TEST_F(Classpath, EmptyLibrariesGiveTheClientJarAlone) {
    // With no libraries there must be no separator in front of the client jar.
    EXPECT_EQ(build_classpath(dir_.path()).value(), client_jar().string());
}

TEST_F(Classpath, MissingFoldersAndFilesAreNamed) {
    fs::remove(client_jar());
    auto no_client = build_classpath(dir_.path());
    ASSERT_FALSE(no_client.has_value());
    EXPECT_EQ(no_client.error().display(), "Client jar not found: " + client_jar().string());

    // The client jar is still missing here, so this also shows that the libraries folder is
    // checked first.
    fs::remove_all(dir_ / "libraries");
    auto no_libraries = build_classpath(dir_.path());
    ASSERT_FALSE(no_libraries.has_value());
    EXPECT_EQ(no_libraries.error().display(),
              "Libraries directory not found: " + (dir_ / "libraries").string());
}

TEST_F(Classpath, AFolderThatCannotBeListedIsAScandirFailure) {
    std::vector<fs::path> jars;
    // Called directly, because build_classpath reports a missing libraries folder with an error of
    // its own.
    const auto walked = zm_game::classpath::collect_jars(lib("absent"), jars);
    ASSERT_FALSE(walked.has_value());
    EXPECT_STREQ(walked.error().op(), "scandir");
    EXPECT_EQ(walked.error().path(), lib("absent"));
    EXPECT_TRUE(jars.empty());
}

TEST_F(Classpath, UnreadableSubfolderFailsTheWalk) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    put("locked/x.jar");
    ::chmod(lib("locked").c_str(), 0);
    // The result is stored and checked only after the mode is restored: a failed ASSERT leaves the
    // test at once, and the locked folder could then hinder the clean-up.
    const auto classpath = build_classpath(dir_.path());
    ::chmod(lib("locked").c_str(), 0755);
    ASSERT_FALSE(classpath.has_value());
    const auto* fs_error = std::get_if<zm_paths::FsError>(&classpath.error().reason);
    ASSERT_NE(fs_error, nullptr);
    EXPECT_STREQ(fs_error->op(), "scandir");
    EXPECT_EQ(fs_error->path(), lib("locked"));
}

TEST_F(Classpath, DiagnosticsCountJarsAndJudgeTheLoaderSize) {
    auto& log = zm_test::LogCapture::instance();
    const std::string small = lib("fabric-loader-small.jar").string();
    const std::string fine = lib("fabric-loader-fine.jar").string();
    // The two sizes lie on either side of the limit: 999 bytes draws the warning, 1000 does not.
    zm_test::write_file(small, std::string(999, 'x'));
    zm_test::write_file(fine, std::string(1000, 'x'));

    struct Case {
        std::string classpath;
        std::string count_line;
        std::string found_line;  // empty: the loader is missing
        bool too_small;
    };
    // In the second case both loaders are present and the first one decides, so the small one
    // behind it draws no warning. /a.jar and /c.jar are not created by the test; they matter only
    // for the count.
    const std::vector<Case> cases = {
        {small + ":/c.jar", "Classpath contains 2 JARs", "fabric-loader: " + small + " (999 bytes)",
         true},
        {"/a.jar:" + fine + ":" + small, "Classpath contains 3 JARs",
         "fabric-loader: " + fine + " (1000 bytes)", false},
        {"/c.jar", "Classpath contains 1 JARs", "", false},
    };
    for (const auto& c : cases) {
        // Lines of an earlier case would otherwise be counted again.
        log.clear();
        zm_game::classpath::log_classpath_diagnostics(c.classpath);
        // One line gives the count and one says whether the loader was found; a loader that is too
        // small adds a third.
        const std::size_t lines = c.found_line.empty() ? 2 : (c.too_small ? 3 : 2);
        ASSERT_EQ(log.wait_for("[GameController]", lines).size(), lines) << c.classpath;
        EXPECT_EQ(log.matching(c.count_line).size(), 1u) << c.classpath;
        if (c.found_line.empty()) {
            EXPECT_EQ(log.matching("fabric-loader NOT FOUND in classpath").size(), 1u);
        } else {
            EXPECT_EQ(log.matching(c.found_line).size(), 1u) << c.classpath;
            EXPECT_EQ(log.matching("suspiciously small").size(), c.too_small ? 1u : 0u);
        }
    }
}

}  // namespace

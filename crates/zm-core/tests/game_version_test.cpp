/*
 * Checks how the installed game version is read out of the id in the client's version.json. Each
 * table row puts its own text in that file, or leaves the file absent, then asks a running core
 * and compares the answer. One core serves all the rows, so the answer has to follow the file as
 * it changes on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core_with_server.h"
#include "zm_paths/atomic_write.h"

namespace zm_core {
namespace {

using testing::wait_future;

class InstalledVersion : public testing::CoreWithServer {
  protected:
    // Removes the previous row's file first, so that nullopt really means no file. An empty string
    // still writes an empty file, which is a separate case.
    std::optional<std::string> version_with(const std::optional<std::string>& file) {
        const auto path = core_->state()->dirs.data_dir / "client" / "version.json";
        std::filesystem::remove(path);
        if (file) {
            std::filesystem::create_directories(path.parent_path());
            EXPECT_TRUE(zm_paths::write_atomic(path, *file));
        }
        return wait_future(core_->installed_game_version());
    }
};

TEST_F(InstalledVersion, FromTheClientsVersionRecord) {
    struct Case {
        std::optional<std::string> file;  // none: no client installed
        std::optional<std::string> version;
    };
    const auto id = [](const std::string& text) { return R"({"id":")" + text + R"(","x":1})"; };
    // A run of digits and dots after "Fabric" and white space wins: "Fabric   0.15.7-1.20.1" gives
    // 0.15.7, ending at the hyphen. Without such a run the whole id comes back, as for "Fabric
    // Loader 1.20".
    const Case cases[] = {
        {id("Fabric 1.20.1"), "1.20.1"},
        {id("Client Fabric 1.20.1 (build 7)"), "1.20.1"},
        {id("Fabric   0.15.7-1.20.1"), "0.15.7"},
        {id("1.20.1-Fabric"), "1.20.1-Fabric"},
        {id("Fabric Loader 1.20"), "Fabric Loader 1.20"},
        {id("fabric 1.20.1"), "fabric 1.20.1"},
        {id("1.20.1"), "1.20.1"},
        {id("FabricX Fabric 2.1"), "2.1"},
        {id("Fabric\\t3.4"), "3.4"},
        {id("Fabric\u00a0\u30005"), "5"},
        {id("Fabric\u200b5"), "Fabric\u200b5"},  // U+200B is no white space
        {id("1.20 Fabric ."), "."},
        {"\xEF\xBB\xBF" + id("1.19"), "1.19"},
        {std::nullopt, std::nullopt},
        {R"({"id":1})", std::nullopt},
        {R"({"id":""})", std::nullopt},
        {R"({"id":null})", std::nullopt},
        {R"({"inheritsFrom":"1.20"})", std::nullopt},
        {R"(["Fabric 1"])", std::nullopt},
        {R"({"id":"1.2")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(version_with(c.file), c.version) << c.file.value_or("(no file)");
    }
}

}  // namespace
}  // namespace zm_core

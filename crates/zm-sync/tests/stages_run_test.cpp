/*
 * Syncs the demo build twice into the same folder and prints which files the second run requested
 * again, followed by that run's log.
 */
#include <fmt/format.h>

#include "demo_sync.h"

namespace zm_sync::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(DemoSyncTest, DiagnoseNoOp) {
    const auto& build = demo_build();
    build.serve(server_);
    const fs::path root = dir_ / "r";
    ASSERT_TRUE(sync(session_at(root)));
    // Request counts go on rising across runs, so the second run shows up as a difference.
    std::map<std::string, int> before;
    for (const auto& f : build.files()) before[f.key] = requests_of(f);
    zm_test::LogCapture::instance().clear();
    ASSERT_TRUE(sync(session_at(root)));
    for (const auto& f : build.files())
        if (requests_of(f) != before[f.key]) std::cout << "REQ " << f.key << "\n";
    for (const auto& line : zm_test::LogCapture::instance().lines()) std::cout << line << "\n";
}

}  // namespace
}  // namespace zm_sync::testing

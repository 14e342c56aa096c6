#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zm_platform/child.h"
#include "zm_test/temp_dir.h"

// Archives packed by the machine's GNU tar from a tree built on disk, as a
// vendor packs a runtime: hard links for identical files, links kept as links.
namespace zm_sync::testing {

struct TreeItem {
    std::string name;
    char type = 'f';  // f file, d folder, l symbolic link to `text`, h hard link to item `text`
    std::string text{};
    int mode = 0644;
};

// Builds `items` under work/tree and packs them, in this order and nothing
// else (folders are not walked), into a gzip-compressed GNU-format tar.
inline std::string gnu_tar_gz(const std::filesystem::path& work, const std::vector<TreeItem>& items,
                              const std::vector<std::string>& extra_args = {}) {
    namespace fs = std::filesystem;
    const fs::path tree = work / "tree";
    const fs::path out = work / "packed.tar.gz";
    fs::remove_all(tree);
    fs::create_directories(tree);
    zm_platform::ChildSpec spec;
    spec.program = "tar";
    spec.args = {"--format=gnu", "-czf", out.string(), "-C", tree.string(), "--no-recursion"};
    spec.args.insert(spec.args.end(), extra_args.begin(), extra_args.end());
    for (const TreeItem& item : items) {
        const fs::path path = tree / item.name;
        fs::create_directories(path.parent_path());
        switch (item.type) {
            case 'd':
                fs::create_directories(path);
                break;
            case 'l':
                fs::create_symlink(item.text, path);
                break;
            case 'h':
                fs::create_hard_link(tree / item.text, path);
                break;
            default:
                zm_test::write_file(path, item.text);
                fs::permissions(path, static_cast<fs::perms>(item.mode));
        }
        spec.args.push_back(item.name);
    }
    const auto pid = zm_platform::spawn_child(spec);
    EXPECT_TRUE(pid) << "tar did not start";
    if (!pid) return {};
    const auto status = zm_platform::wait_child(*pid);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "tar failed";
    fs::remove_all(tree);
    return zm_test::read_file(out);
}

}  // namespace zm_sync::testing

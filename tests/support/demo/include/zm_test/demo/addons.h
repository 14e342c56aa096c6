#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zm_test {
class FixtureServer;
}

// Optional add-ons as the launcher API offers them: a signed list and the
// jars it names, for the demo server, tests and benchmarks.
namespace zm_test::demo {

struct AddonJar {
    std::string file_name;  // as listed; may carry a folder part
    std::string bytes;
    bool listed_digest = true;  // false: the list gives no "sha256"
    bool upper_case_digest = false;
};

struct DemoAddon {
    std::string slug;
    std::string name;
    std::string description;
    std::string author;
    std::vector<std::string> tags;
    std::vector<AddonJar> jars;
};

// A few small add-ons: two share a jar, one jar has a blank and Cyrillic
// letters in its name.
std::vector<DemoAddon> demo_addons();

// A jar of `size` deterministic bytes for `label`.
std::string addon_jar_bytes(const std::string& label, std::size_t size);

// GET /api/addons's body: the add-ons signed by the development key (or by
// an untrusted key when `other_key`).
std::string addon_list_json(const std::vector<DemoAddon>& addons, bool other_key = false);

// The path a jar is downloaded from: "/api/addons/download/" and the
// percent-encoded base name.
std::string addon_download_path(const std::string& file_name);

// Serves the signed list at /api/addons and every jar at its download path
// on the launcher API host.
void serve_addons(FixtureServer& server, const std::vector<DemoAddon>& addons);

}  // namespace zm_test::demo

#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zm_e2e {

struct SecretFound {
    std::filesystem::path file;
    std::string secret;
};

// Every secret that occurs in a regular file under `places` (directories are
// walked, files read as they are), except in files `skip` names. Empty
// secrets are ignored; links are not followed.
std::vector<SecretFound> find_secrets(
    const std::vector<std::filesystem::path>& places, const std::vector<std::string>& secrets,
    const std::function<bool(const std::filesystem::path&)>& skip = {});

std::string describe(const std::vector<SecretFound>& found);

}  // namespace zm_e2e

/*
 * Searches files and directory trees for given strings and records one hit per secret per scanned
 * file, however often the secret occurs there. find_secrets chooses which paths count as files and
 * hands them to scan_file, which appends to the one result vector they share. describe turns that
 * vector into text, one line per hit.
 */
#include "secret_scan.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace zm_e2e {

namespace fs = std::filesystem;

namespace {

void scan_file(const fs::path& file, const std::vector<std::string>& secrets,
               std::vector<SecretFound>& found) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (const std::string& secret : secrets) {
        // An empty string would be found at position 0 of any text, so it is passed over.
        if (!secret.empty() && text.find(secret) != std::string::npos) {
            found.push_back({file, secret});
        }
    }
}

}  // namespace

std::vector<SecretFound> find_secrets(const std::vector<fs::path>& places,
                                      const std::vector<std::string>& secrets,
                                      const std::function<bool(const fs::path&)>& skip) {
    std::vector<SecretFound> found;
    const auto visit = [&](const fs::path& file) {
        std::error_code ec;
        // A link or a missing path is not a regular file here; the error code keeps a failed
        // lookup from throwing.
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
        if (skip && skip(file)) return;
        scan_file(file, secrets, found);
    };
    for (const fs::path& place : places) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(place, ec))) {
            visit(place);
            continue;
        }
        // An error ends the walk of this place without throwing, and the hits found so far are
        // kept.
        for (fs::recursive_directory_iterator it(place, ec), end; !ec && it != end;
             it.increment(ec)) {
            visit(it->path());
        }
    }
    return found;
}

std::string describe(const std::vector<SecretFound>& found) {
    std::string text;
    for (const SecretFound& one : found) {
        text += one.file.string() + ": \"" + one.secret + "\"\n";
    }
    return text;
}

}  // namespace zm_e2e

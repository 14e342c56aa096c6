/*
 * Finds a symbolic link under a folder that leads out of it. find_breach walks the tree and passes
 * each link to resolves_inside, which follows it part by part as the system would, keeping the
 * place reached so far and a queue of parts still to take. Both read the disk as they go, so the
 * tree must not change meanwhile.
 */
#include "link_jail.h"

#include <deque>
#include <vector>

namespace zm_sync::link_jail {

namespace {

namespace fs = std::filesystem;

// As the system's own bound on links followed while resolving one path
// (MAXSYMLINKS on macOS); a loop ends here too.
constexpr int kMaxHops = 32;

void push_front_parts(std::deque<std::string>& todo, const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        // Empty parts are skipped: "a//b/" gives "a" and "b".
        if (end > start) parts.emplace_back(text, start, end - start);
        start = end + 1;
    }
    // The parts go in as one block, ahead of what was left of the earlier path and in their own
    // order.
    todo.insert(todo.begin(), parts.begin(), parts.end());
}

fs::path under(const fs::path& root, const std::vector<std::string>& parts) {
    fs::path path = root;
    for (const std::string& part : parts) path /= part;
    return path;
}

}  // namespace

bool resolves_inside(const fs::path& root, const fs::path& link, const std::string& text) {
    std::vector<std::string> at;
    for (const fs::path& part : link.parent_path()) {
        const std::string name = part.string();
        if (!name.empty() && name != ".") at.push_back(name);
    }
    std::deque<std::string> todo;
    if (text.empty() || text.starts_with('/')) return false;
    push_front_parts(todo, text);
    int hops = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // Going up from the root itself is the breach. For the link "bin/x" with the text
            // "../../y", the first ".." empties `at` and the second ends here.
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        const fs::path here = under(root, at);
        std::error_code ec;
        // A part that does not exist is no link either, so a dangling link passes as long as its
        // path stays inside.
        if (!fs::is_symlink(fs::symlink_status(here, ec))) continue;
        const fs::path next = fs::read_symlink(here, ec);
        if (ec || ++hops > kMaxHops) return false;
        const std::string next_text = next.string();
        if (next_text.empty() || next_text.starts_with('/')) return false;
        // The link's own name goes, since its text is read from the folder that holds it.
        at.pop_back();
        push_front_parts(todo, next_text);
    }
    return true;
}

std::optional<Breach> find_breach(const fs::path& root) {
    std::error_code ec;
    // Without the option to follow links the walk does not enter linked folders, so it stays in
    // the tree and cannot loop.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) return Breach{"folder", "."};
    fs::path last = root;
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        last = it->path();
        std::error_code type_ec;
        if (!it->is_symlink(type_ec)) continue;
        const fs::path name = last.lexically_relative(root);
        const fs::path text = fs::read_symlink(last, type_ec);
        if (type_ec || !resolves_inside(root, name, text.string())) {
            return Breach{"link", name.generic_string()};
        }
    }
    // A folder the walk could not enter may hold links that were never judged.
    if (ec) return Breach{"folder", last.lexically_relative(root).generic_string()};
    return std::nullopt;
}

}  // namespace zm_sync::link_jail

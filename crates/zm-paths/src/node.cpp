/*
 * Handles slash-separated paths purely as text: the file system is not asked, so nothing has to
 * exist and symbolic links are not followed.
 */
#include "zm_paths/node.h"

#include <vector>

#include "zm_paths/text.h"

namespace zm_paths::node {

// An absolute path ignores the base. Otherwise both are joined and replayed on a stack:
// "a/../b/./c/" on "/x" leaves x, b and c, giving "/x/b/c".
std::string resolve(std::string_view path, std::string_view base) {
    std::string working;
    if (!path.empty() && path.front() == '/') {
        working = path;
    } else {
        working = utf8_lossy(base);
        working += '/';
        working += path;
    }
    // The pieces are views into `working`, which must stay unchanged until they are joined.
    std::vector<std::string_view> stack;
    std::string_view rest = working;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // At the root there is nothing to pop, so ".." cannot climb above "/".
            if (!stack.empty()) stack.pop_back();
            continue;
        }
        stack.push_back(piece);
    }
    std::string out;
    for (auto piece : stack) {
        out += '/';
        out += piece;
    }
    return out.empty() ? "/" : out;
}

std::string basename(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace zm_paths::node

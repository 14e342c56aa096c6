#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zm_json/reader.h"

namespace zm_json::detail {

// What a Document knows about one value beyond the ordered_json tree.
struct Node {
    // Rarely needed, so kept out of line.
    struct Extra {
        // The first key this object repeats, where it is repeated.
        std::optional<std::pair<std::string, Position>> duplicate;
        // The digits of an integer literal beyond 64 bits (held as a double).
        std::string big_integer;
    };

    Position position;
    // One per array element or object member, in the tree's order.
    std::vector<Node> children;
    std::unique_ptr<Extra> extra;

    void set_duplicate(std::string key, Position where) {
        if (!extra) extra = std::make_unique<Extra>();
        extra->duplicate.emplace(std::move(key), where);
    }
    void set_big_integer(std::string digits) {
        if (!extra) extra = std::make_unique<Extra>();
        extra->big_integer = std::move(digits);
    }
    const std::string* big_integer() const {
        return extra && !extra->big_integer.empty() ? &extra->big_integer : nullptr;
    }
};

struct DocumentData {
    nlohmann::ordered_json json;
    Node root;
};

}  // namespace zm_json::detail

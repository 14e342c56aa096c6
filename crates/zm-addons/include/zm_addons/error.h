#pragma once

#include <string>
#include <variant>

#include "zm_paths/fs_error.h"

namespace zm_addons {

// The one failure of the add-on operations; display() is what the user reads.
struct AddonError {
    struct NotInSignedList {};
    struct InvalidFileName {
        std::string name;
    };
    struct List {
        std::string text;
    };
    struct Message {
        std::string text;
    };
    struct Cancelled {};
    std::variant<NotInSignedList, InvalidFileName, List, Message, zm_paths::FsError, Cancelled>
        reason;

    bool is_cancelled() const { return std::holds_alternative<Cancelled>(reason); }
    bool is_list() const { return std::holds_alternative<List>(reason); }
    // A refusal of the request itself: unknown slug or a file name not allowed.
    bool is_refusal() const {
        return std::holds_alternative<NotInSignedList>(reason) ||
               std::holds_alternative<InvalidFileName>(reason);
    }
    std::string display() const;
};

}  // namespace zm_addons

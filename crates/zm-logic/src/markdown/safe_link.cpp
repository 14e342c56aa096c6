#include "zm_logic/markdown.h"

namespace zm_logic::markdown {

std::optional<std::string> safe_link_url(std::string_view text) {
    (void)text;
    return std::nullopt;
}

}  // namespace zm_logic::markdown

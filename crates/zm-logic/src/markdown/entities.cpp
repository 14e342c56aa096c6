#include "zm_logic/markdown.h"

namespace zm_logic::markdown {

DecodedEntity decode_entities(std::string_view text, std::size_t amp) {
    (void)text;
    (void)amp;
    return {"&", 1};
}

}  // namespace zm_logic::markdown

#include "zm_logic/markdown.h"

namespace zm_logic::markdown {

std::string strip_markdown(std::string_view markdown) {
    return std::string(markdown);
}

}  // namespace zm_logic::markdown

#include "zm_logic/markdown.h"

namespace zm_logic::markdown {

std::vector<MdBlock> html_to_blocks(std::string_view html) {
    (void)html;
    return {};
}

std::vector<MdBlock> render_markdown(std::string_view markdown) {
    return html_to_blocks(markdown_to_html(markdown));
}

}  // namespace zm_logic::markdown

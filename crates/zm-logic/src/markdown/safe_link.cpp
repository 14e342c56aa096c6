#include "zm_logic/markdown.h"
#include "zm_security/url.h"

namespace zm_logic::markdown {

std::optional<std::string> safe_link_url(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto url = zm_security::url::parse(text);
    if (!url) return std::nullopt;
    // The parsed scheme is lower case already: "HTTPS://H" passes.
    if (url->scheme() != "http" && url->scheme() != "https") return std::nullopt;
    return url->href();
}

}  // namespace zm_logic::markdown

#include "zm_logic/modal_links.h"

#include <cstddef>

namespace zm_logic::modal_links {

namespace {

constexpr std::string_view kTargetPrefix = "(modal:";
constexpr std::string_view kAnchorOpen = R"(<a href="#" class="changelog-modal-link" data-modal=")";
constexpr std::string_view kAnchorMiddle = R"(">)";
constexpr std::string_view kAnchorClose = "</a>";
constexpr std::size_t kNone = std::string_view::npos;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The end of the "(modal:name)" right after the "]" at `close` (one past its
// ")"), or kNone when none follows.
std::size_t target_end(std::string_view html, std::size_t close) {
    const std::size_t name_start = close + 1 + kTargetPrefix.size();
    if (html.substr(close + 1, kTargetPrefix.size()) != kTargetPrefix) return kNone;
    std::size_t pos = name_start;
    while (pos < html.size() && is_name_char(html[pos])) ++pos;
    if (pos == name_start || pos == html.size() || html[pos] != ')') return kNone;
    return pos + 1;
}

}  // namespace

std::string rewrite_modal_links(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    // Every "[" between two "]" shares the later one, and with it the target
    // after it: both are found once per "]", not once per "[" (a run of "["
    // without a "]" would otherwise be quadratic).
    std::size_t close = 0;
    bool close_known = false;
    std::size_t end = kNone;
    std::size_t copied = 0;
    for (std::size_t pos = html.find('['); pos != kNone; pos = html.find('[', pos + 1)) {
        if (!close_known || (close != kNone && close <= pos)) {
            close = html.find(']', pos + 1);
            close_known = true;
            end = close == kNone ? kNone : target_end(html, close);
        }
        if (close == kNone) break;  // no "]" after this "[" means none after any later one
        // No link ends at this "]": every "[" before it stays as written.
        if (end == kNone) {
            pos = close;
            continue;
        }
        if (close == pos + 1) continue;
        const std::string_view label = html.substr(pos + 1, close - pos - 1);
        const std::size_t name_start = close + 1 + kTargetPrefix.size();
        const std::string_view name = html.substr(name_start, end - 1 - name_start);
        out.append(html.substr(copied, pos - copied));
        out.append(kAnchorOpen)
            .append(name)
            .append(kAnchorMiddle)
            .append(label)
            .append(kAnchorClose);
        copied = end;
        pos = end - 1;
    }
    out.append(html.substr(copied));
    return out;
}

}  // namespace zm_logic::modal_links

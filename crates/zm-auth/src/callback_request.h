#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the browser's request to the sign-in listener says. Any local process
// can send one, so nothing here trusts its shape.
namespace zm_auth::detail {

// One request's line, as the browser sent it.
struct HttpRequestHead {
    std::string method;
    std::string target;
};

// The method and target of a request head (the bytes before its blank line);
// nothing when its first line is not "<method> <target> <version>".
std::optional<HttpRequestHead> parse_request_head(std::string_view head);

// The query parameter `key` of a request target: its first occurrence, name
// and value form-decoded ("+" is a space), invalid UTF-8 replaced.
std::optional<std::string> query_param(std::string_view target, std::string_view key);

// A provider's text made safe to put inside an element of the result page.
std::string escape_html(std::string_view text);

}  // namespace zm_auth::detail

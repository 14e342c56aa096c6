/*
 * Parses absolute URLs with the URL Standard's basic parser and writes them back in normalized
 * form. parse cleans the input, then Parser walks it byte by byte through its states and fills one
 * Url::Parts, from which Url builds href_ once. The handlers share pointer_, buffer_ and url_.
 * buffer_ gathers the piece being read and has to be empty when the next piece starts, except
 * where file_host hands a drive letter on to path. A handler steps pointer_ back when the next
 * state must read the same byte again.
 */
#include "zm_security/url.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "zm_paths/text.h"
#include "zm_security/url_host.h"
#include "zm_security/url_percent.h"

namespace zm_security::url {

std::string UrlParseError::display() const {
    switch (kind) {
        case Kind::MissingScheme:
            return "URL has no scheme";
        case Kind::MissingHost:
            return "URL has no host";
        case Kind::InvalidPort:
            return "URL has an invalid port";
        case Kind::InvalidDomain:
            return "URL has an invalid domain";
        case Kind::InvalidHost:
            return "URL has an invalid host";
        case Kind::InvalidIpv4:
            return "URL has an invalid IPv4 address";
        case Kind::InvalidIpv6:
            return "URL has an invalid IPv6 address";
    }
    return "invalid URL";
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// For a scheme without an entry the result is nullopt, which equals no number, so port() then
// keeps whatever port was written.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

namespace {

std::string serialize(const Url::Parts& url) {
    std::string out = url.scheme + ":";
    const bool has_host = !std::holds_alternative<NoHost>(url.host);
    if (has_host) {
        out += "//";
        // A password without a username still needs the separators and comes out as ":pw@" before
        // the host.
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out += "@";
        }
        out += serialize_host(url.host);
        if (url.port) out += fmt::format(":{}", *url.port);
    }
    if (url.opaque_path) {
        out += *url.opaque_path;
    } else {
        // Keeps "scheme:/.//x" from reading back as a host "x".
        if (!has_host && url.segments.size() > 1 && url.segments[0].empty()) out += "/.";
        for (const auto& segment : url.segments) out += "/" + segment;
    }
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

}  // namespace

// href_ is built from the member parts_, since the parameter has been moved from by then. This
// needs parts_ to be declared before href_ in the class.
Url::Url(Parts parts) : parts_(std::move(parts)), href_(serialize(parts_)) {}

std::string Url::host_text() const {
    return serialize_host(parts_.host);
}

// The "/." that serialize may put before the segments is not part of the path and does not appear
// here.
std::string Url::path() const {
    if (parts_.opaque_path) return *parts_.opaque_path;
    std::string out;
    for (const auto& segment : parts_.segments) out += "/" + segment;
    return out;
}

// An empty query gives an empty view and a missing one gives nullopt. The view points into this
// Url and must not outlive it.
std::optional<std::string_view> Url::query() const {
    if (!parts_.query) return std::nullopt;
    return std::string_view(*parts_.query);
}

std::optional<std::string_view> Url::fragment() const {
    if (!parts_.fragment) return std::nullopt;
    return std::string_view(*parts_.fragment);
}

bool Url::is_special() const {
    return is_special_scheme(parts_.scheme);
}

namespace {

using Kind = UrlParseError::Kind;

// Lies outside 0 to 255, the range of bytes that c() returns, so no input byte can be taken for
// the end.
constexpr int kEof = -1;

bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char to_lower(int c) {
    return zm_paths::ascii_lower(static_cast<char>(c));
}

// The percent-encoded spellings count as dots too, in either case, so "/a/%2E/b" is shortened just
// like "/a/./b".
bool is_single_dot(std::string_view s) {
    return s == "." || zm_paths::iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || zm_paths::iequals(s, ".%2e") || zm_paths::iequals(s, "%2e.") ||
           zm_paths::iequals(s, "%2e%2e");
}

// Accepts "C|" as well as "C:"; path() rewrites the bar to a colon when it stores the segment.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Leading and trailing C0 controls and spaces go, then every tab and newline.
std::string preprocess(std::string_view input) {
    const std::string text = zm_paths::utf8_lossy(input);
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
    // text at either end would be trimmed away.
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(text.begin(), text.end(), is_c0_or_space);
    // base() of the reverse iterator is one past the last kept byte, so first and last form an
    // ordinary half-open range.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), is_c0_or_space).base();
    std::string out;
    // Blank input leaves first at the end and last at the beginning. The empty result then fails
    // in scheme_start as MissingScheme.
    if (first >= last) return out;
    out.reserve(static_cast<std::size_t>(last - first));
    std::copy_if(first, last, std::back_inserter(out),
                 [](char c) { return c != '\t' && c != '\n' && c != '\r'; });
    return out;
}

enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

using Step = std::expected<void, UrlParseError>;

// The URL Standard's basic parser without a base URL or state override. The
// pointer walks bytes: every state that looks at characters looks only at
// ASCII ones, and the percent-encode sets hold every non-ASCII byte.
class Parser {
  public:
    explicit Parser(std::string input) : input_(std::move(input)) {}

    std::expected<Url, UrlParseError> run() {
        for (;;) {
            if (auto step = run_state(); !step) return std::unexpected(step.error());
            if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
            ++pointer_;
        }
        return Url(std::move(url_));
    }

  private:
    int c() const {
        if (pointer_ < 0 || pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return kEof;
        // Going through unsigned char keeps the byte 0xFF at 255 instead of -1, which would read
        // as kEof.
        return static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]);
    }

    // Whether the text after the pointer starts with `ch`.
    bool remaining_starts_with(char ch) const {
        const auto next = static_cast<std::size_t>(pointer_ + 1);
        return next < input_.size() && input_[next] == ch;
    }

    bool special() const { return is_special_scheme(url_.scheme); }
    // A backslash separates like a slash for special schemes only; elsewhere it is ordinary text.
    bool is_slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }
    bool ends_authority(int ch) const {
        return ch == kEof || ch == '?' || ch == '#' || is_slash(ch);
    }

    static std::unexpected<UrlParseError> fail(Kind kind) {
        return std::unexpected(UrlParseError{kind});
    }

    Step run_state() {
        switch (state_) {
            case State::SchemeStart:
                return scheme_start();
            case State::Scheme:
                return scheme();
            case State::SpecialAuthoritySlashes:
                return special_authority_slashes();
            case State::SpecialAuthorityIgnoreSlashes:
                return special_authority_ignore_slashes();
            case State::PathOrAuthority:
                return path_or_authority();
            case State::Authority:
                return authority();
            case State::Host:
                return host();
            case State::Port:
                return port();
            case State::File:
                return file();
            case State::FileSlash:
                return file_slash();
            case State::FileHost:
                return file_host();
            case State::PathStart:
                return path_start();
            case State::Path:
                return path();
            case State::OpaquePath:
                return opaque_path();
            case State::Query:
                return query();
            case State::Fragment:
                return fragment();
        }
        return {};
    }

    Step scheme_start() {
        // Without a base URL a text that does not start with a scheme is no URL.
        if (!is_alpha(c())) return fail(Kind::MissingScheme);
        buffer_.push_back(to_lower(c()));
        state_ = State::Scheme;
        return {};
    }

    Step scheme() {
        const int ch = c();
        if (is_alpha(ch) || zm_paths::is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
            buffer_.push_back(to_lower(ch));
            return {};
        }
        if (ch != ':') return fail(Kind::MissingScheme);
        // The exchange also empties buffer_ for the next piece. special() reads url_.scheme, so
        // the scheme has to be set before the tests below.
        url_.scheme = std::exchange(buffer_, {});
        if (url_.scheme == "file") {
            state_ = State::File;
        } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++pointer_;
        } else {
            // Gives the optional a value, which opaque_path() dereferences without a test. From
            // here on the URL has text such as "mailto:a" in place of segments.
            url_.opaque_path = "";
            state_ = State::OpaquePath;
        }
        return {};
    }

    Step special_authority_slashes() {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c() == '/' && remaining_starts_with('/')) {
            ++pointer_;
        } else {
            --pointer_;
        }
        return {};
    }

    Step special_authority_ignore_slashes() {
        if (c() != '/' && c() != '\\') {
            state_ = State::Authority;
            --pointer_;
        }
        return {};
    }

    Step path_or_authority() {
        if (c() == '/') {
            state_ = State::Authority;
        } else {
            state_ = State::Path;
            --pointer_;
        }
        return {};
    }

    Step authority() {
        const int ch = c();
        if (ch == '@') {
            // Only the last "@" ends the user information; earlier ones belong to it.
            // Appending the "%40" directly (rather than prepending it to the buffer)
            // keeps a run of "@" linear.
            if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username) += "%40";
            at_sign_seen_ = true;
            // The first colon splits the name from the password, and later ones go to the
            // password. Both parts grow across several "@": "a@b@h" first gives the username "a",
            // then "a%40b", and leaves "h" for the host.
            for (const char b : buffer_) {
                if (b == ':' && !password_token_seen_) {
                    password_token_seen_ = true;
                    continue;
                }
                auto& target = password_token_seen_ ? url_.password : url_.username;
                percent_encode_append(target, std::string_view(&b, 1), EncodeSet::Userinfo);
            }
            buffer_.clear();
        } else if (ends_authority(ch)) {
            if (at_sign_seen_ && buffer_.empty()) return fail(Kind::MissingHost);
            pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
            buffer_.clear();
            state_ = State::Host;
        } else {
            buffer_.push_back(static_cast<char>(ch));
        }
        return {};
    }

    Step set_host_from_buffer() {
        // The second argument tells parse_host whether the scheme is a non-special one.
        auto parsed = parse_host(buffer_, !special());
        if (!parsed) return std::unexpected(parsed.error());
        url_.host = std::move(*parsed);
        buffer_.clear();
        return {};
    }

    Step host() {
        const int ch = c();
        // Colons inside brackets belong to an IPv6 address: in "[::1]:8080" only the last one
        // starts the port. That colon is consumed here, so port() begins at the first digit.
        if (ch == ':' && !inside_brackets_) {
            if (buffer_.empty()) return fail(Kind::MissingHost);
            state_ = State::Port;
            return set_host_from_buffer();
        }
        if (ends_authority(ch)) {
            --pointer_;
            // Special schemes need a host; for others the empty buffer is left to parse_host.
            if (special() && buffer_.empty()) return fail(Kind::MissingHost);
            state_ = State::PathStart;
            return set_host_from_buffer();
        }
        if (ch == '[') inside_brackets_ = true;
        if (ch == ']') inside_brackets_ = false;
        buffer_.push_back(static_cast<char>(ch));
        return {};
    }

    Step port() {
        const int ch = c();
        if (zm_paths::is_ascii_digit(ch)) {
            buffer_.push_back(static_cast<char>(ch));
            return {};
        }
        if (!ends_authority(ch)) return fail(Kind::InvalidPort);
        if (!buffer_.empty()) {
            std::uint32_t value = 0;
            for (const char digit : buffer_) {
                value = value * 10 + static_cast<std::uint32_t>(digit - '0');
                // Testing after each digit also prevents overflow: value is at most 65535 before
                // the next step, so it never exceeds 655359. Leading zeros are harmless, and
                // "00080" gives 80.
                if (value > 65535) return fail(Kind::InvalidPort);
            }
            const auto number = static_cast<std::uint16_t>(value);
            url_.port = number == default_port(url_.scheme) ? std::nullopt
                                                            : std::optional<std::uint16_t>(number);
            buffer_.clear();
        }
        state_ = State::PathStart;
        --pointer_;
        return {};
    }

    Step file() {
        url_.scheme = "file";
        url_.host = EmptyHost{};
        if (c() == '/' || c() == '\\') {
            state_ = State::FileSlash;
        } else {
            state_ = State::Path;
            --pointer_;
        }
        return {};
    }

    Step file_slash() {
        if (c() == '/' || c() == '\\') {
            state_ = State::FileHost;
        } else {
            state_ = State::Path;
            --pointer_;
        }
        return {};
    }

    Step file_host() {
        const int ch = c();
        if (ch != kEof && ch != '/' && ch != '\\' && ch != '?' && ch != '#') {
            buffer_.push_back(static_cast<char>(ch));
            return {};
        }
        --pointer_;
        if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x" names a drive, not a host: the buffer becomes the first segment.
            state_ = State::Path;
            // buffer_ stays filled here, so path() finds "C:" already gathered when it reads the
            // next byte.
            return {};
        }
        state_ = State::PathStart;
        if (buffer_.empty()) {
            url_.host = EmptyHost{};
            return {};
        }
        auto step = set_host_from_buffer();
        if (!step) return step;
        if (const auto* domain = std::get_if<Domain>(&url_.host);
            domain && domain->name == "localhost") {
            url_.host = EmptyHost{};
        }
        return {};
    }

    Step path_start() {
        const int ch = c();
        if (special()) {
            state_ = State::Path;
            if (ch != '/' && ch != '\\') --pointer_;
        } else if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
        } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
        } else if (ch != kEof) {
            state_ = State::Path;
            if (ch != '/') --pointer_;
        }
        return {};
    }

    void shorten_path() {
        auto& segments = url_.segments;
        if (url_.scheme == "file" && segments.size() == 1 && segments[0].size() == 2 &&
            is_alpha(segments[0][0]) && segments[0][1] == ':') {
            return;  // a drive letter stays
        }
        if (!segments.empty()) segments.pop_back();
    }

    Step path() {
        const int ch = c();
        if (ch != kEof && !is_slash(ch) && ch != '?' && ch != '#') {
            const char byte = static_cast<char>(ch);
            percent_encode_append(buffer_, std::string_view(&byte, 1), EncodeSet::Path);
            return {};
        }
        const bool at_slash = is_slash(ch);
        // A segment is judged once its end is reached. In "/a/b/.." the last piece removes "b",
        // and since no slash follows, an empty segment is added to keep the final slash: "/a/". In
        // "/a/../b" a slash follows, so nothing is added and the result is "/b".
        if (is_double_dot(buffer_)) {
            shorten_path();
            if (!at_slash) url_.segments.emplace_back();
        } else if (is_single_dot(buffer_)) {
            if (!at_slash) url_.segments.emplace_back();
        } else {
            if (url_.scheme == "file" && url_.segments.empty() &&
                is_windows_drive_letter(buffer_)) {
                buffer_[1] = ':';
            }
            url_.segments.push_back(buffer_);
        }
        buffer_.clear();
        if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
        } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
        }
        return {};
    }

    Step opaque_path() {
        const int ch = c();
        if (ch == '?') {
            url_.query = "";
            state_ = State::Query;
        } else if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
        } else if (ch == ' ') {
            // A space right before the query or fragment would be lost as trailing space.
            *url_.opaque_path +=
                remaining_starts_with('?') || remaining_starts_with('#') ? "%20" : " ";
        } else if (ch != kEof) {
            const char byte = static_cast<char>(ch);
            percent_encode_append(*url_.opaque_path, std::string_view(&byte, 1),
                                  EncodeSet::C0Control);
        }
        return {};
    }

    Step query() {
        const int ch = c();
        // The query is gathered as it stands and encoded in one go at its end. A further question
        // mark is part of it.
        if (ch != '#' && ch != kEof) {
            buffer_.push_back(static_cast<char>(ch));
            return {};
        }
        // The states that lead here set url_.query to an empty string first, which this
        // dereference needs. Special schemes use the set that also encodes the apostrophe.
        percent_encode_append(*url_.query, buffer_,
                              special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        buffer_.clear();
        if (ch == '#') {
            url_.fragment = "";
            state_ = State::Fragment;
        }
        return {};
    }

    Step fragment() {
        // Nothing but the end of input closes a fragment, so a second "#" belongs to it. Bytes go
        // straight to the result without passing through buffer_.
        if (c() != kEof) {
            const char byte = static_cast<char>(c());
            percent_encode_append(*url_.fragment, std::string_view(&byte, 1), EncodeSet::Fragment);
        }
        return {};
    }

    std::string input_;
    std::ptrdiff_t pointer_ = 0;
    State state_ = State::SchemeStart;
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    Url::Parts url_;
};

}  // namespace

// Each call uses a fresh Parser, because run() moves the finished parts out of it. There is no
// base URL, so a relative text such as "/a/b" fails with MissingScheme.
std::expected<Url, UrlParseError> parse(std::string_view input) {
    return Parser(preprocess(input)).run();
}

}  // namespace zm_security::url

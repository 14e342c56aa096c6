/*
 * Turns the host text of a URL into a typed Host value and back into text. parse_host sends
 * bracketed input to the IPv6 parser, an opaque host through a character check and
 * percent-encoding, and other text through percent-decoding, UTF-8 repair and domain_to_ascii. The
 * resulting name becomes an IPv4 address when its last label is a number, otherwise a Domain. The
 * order matters: the forbidden-character and number checks look at the ASCII result, not the raw
 * input, so a disguised spelling is judged by what it turns into. Failures travel back as
 * UrlParseError values.
 */
#include "zm_security/url_host.h"

#include <fmt/format.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zm_paths/text.h"
#include "zm_security/url_percent.h"

namespace zm_security::url {

namespace {

using Kind = UrlParseError::Kind;

// std::unexpected converts to any std::expected with this error type, so parsers with different
// result types can share this one return expression.
std::unexpected<UrlParseError> failure(Kind kind) {
    return std::unexpected(UrlParseError{kind});
}

using zm_paths::ascii_lower;

bool is_forbidden_host_code_point(unsigned char b) {
    switch (b) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// Stricter set for a finished domain. parse_host has decoded the text once by then, so a remaining
// '%' is refused rather than decoded again: "%2541" becomes "%41" and fails here.
bool is_forbidden_domain_code_point(unsigned char b) {
    return is_forbidden_host_code_point(b) || b <= 0x1F || b == '%' || b == 0x7F;
}

// Splits on every "." and keeps empty pieces.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    // The pieces are views into the text, which must outlive them. Empty text still gives one
    // empty piece, so callers may use back() without a check.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
           label[2] == '-' && label[3] == '-';
}

// Larger than any IPv4 part can be; parsing stops growing there so huge inputs
// cannot overflow and still fail the range checks.
constexpr std::uint64_t kNumberCeiling = std::uint64_t{1} << 40;

// One dot-separated part of an IPv4 host: decimal, octal with a leading 0, hex with 0x.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // An empty part is no number, which makes "1..2" fail as an address.
    if (input.empty()) return std::nullopt;
    int radix = 10;
    // A bare "0x" passes this test, leaves no digits and counts as 0. A lone "0" is too short for
    // either prefix and stays decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        const int digit = zm_paths::hex_digit_value(c);
        // The radix check refuses digits that are valid hex but not valid here: "010" gives 8,
        // while "08" gives no number.
        if (digit < 0 || digit >= radix) return std::nullopt;
        value =
            std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kNumberCeiling);
    }
    return value;
}

// A domain whose last label is a number must be an IPv4 address ("ends in a number").
bool ends_in_number(std::string_view ascii) {
    auto parts = split_on_dots(ascii);
    // One trailing dot is ignored, so "1.2.3.4." is judged by its "4". Text that is empty
    // altogether has no last label.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Digits are tested apart from parsing because "09" is not valid octal. It must still count as
    // a number, so that parse_ipv4 refuses it instead of the name passing as a domain.
    if (!last.empty() &&
        std::all_of(last.begin(), last.end(), [](char c) { return zm_paths::is_ascii_digit(c); })) {
        return true;
    }
    // Catches the hex spellings that the digit test misses, such as "0x7f".
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, of which the last may cover several bytes. "127.1" gives the numbers
// 127 and 1, and 1 + (127 << 24) is the address 127.0.0.1.
std::expected<Ipv4Address, UrlParseError> parse_ipv4(std::string_view ascii) {
    auto parts = split_on_dots(ascii);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return failure(Kind::InvalidIpv4);
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return failure(Kind::InvalidIpv4);
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return failure(Kind::InvalidIpv4);
    }
    // The last number fills all the bytes the earlier parts left over.
    const auto free_bits = 8 * (5 - numbers.size());
    // Four parts leave 8 bits for the last number, one part leaves all 32. "1.2.65536" has three
    // parts and 16 free bits, so 65536 is just too large.
    if (numbers.back() >= (std::uint64_t{1} << free_bits)) return failure(Kind::InvalidIpv4);
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return Ipv4Address{static_cast<std::uint32_t>(address)};
}

// Parses the text between the brackets. Pieces are stored from the left as they come; if "::" was
// seen, those after it are moved to the right end once the input is used up.
std::expected<Ipv6Address, UrlParseError> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Returns -1 at the end of input, so the loops can look at the current character without a
    // separate bounds check.
    const auto c = [&]() -> int {
        return p < input.size() ? static_cast<unsigned char>(input[p]) : -1;
    };
    const auto bad = [] { return failure(Kind::InvalidIpv6); };

    if (c() == ':') {
        if (p + 1 >= input.size() || input[p + 1] != ':') return bad();
        p += 2;
        // The index moves past one piece that stays zero, so "::" stands for at least one zero
        // piece. compress holds the position just after it.
        compress = ++piece_index;
    }
    while (c() != -1) {
        if (piece_index == 8) return bad();
        // A piece consumes the colon that follows it, so a colon found here is the second one of
        // "::". It may occur once, as two gaps would leave their lengths undecided.
        if (c() == ':') {
            if (compress) return bad();
            ++p;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && zm_paths::hex_digit_value(c()) >= 0) {
            value = value * 16 + static_cast<unsigned>(zm_paths::hex_digit_value(c()));
            ++p;
            ++length;
        }
        if (c() == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return bad();
            // The digits just read as hex were really the first decimal number, so step back and
            // read them again.
            p -= length;
            // Two free pieces are needed, so the address must start at index 6 or lower.
            if (piece_index > 6) return bad();
            int numbers_seen = 0;
            while (c() != -1) {
                if (numbers_seen > 0) {
                    if (c() != '.' || numbers_seen >= 4) return bad();
                    ++p;
                }
                if (!zm_paths::is_ascii_digit(c())) return bad();
                // Left empty until a digit arrives, which tells "no digit yet" from a real 0 and
                // so exposes a leading zero.
                std::optional<unsigned> ipv4_piece;
                while (zm_paths::is_ascii_digit(c())) {
                    const auto number = static_cast<unsigned>(c() - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return bad();  // no leading zeros
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    // Checking after each digit keeps the number small however many digits follow.
                    if (*ipv4_piece > 255) return bad();
                    ++p;
                }
                // Two numbers share a piece, the first as its high byte: 192 and 168 give 192 *
                // 256 + 168 = 0xC0A8. The index moves on after the second and fourth number.
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100u + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return bad();
            break;
        }
        if (c() == ':') {
            ++p;
            // A single colon at the end promises a piece that does not come, as in "1:".
            if (c() == -1) return bad();
        } else if (c() != -1) {
            return bad();
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    if (compress) {
        // Counts the pieces stored after the gap. For "1::8" the 8 sits at index 2 with compress
        // 2, so one swap exchanges it with the zero at index 7. Working from the right end keeps
        // the order of several pieces.
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::" all eight pieces must be written out.
        return bad();
    }
    return Ipv6Address{address};
}

// Opaque hosts are neither decoded nor lower-cased. '%' is not refused and the C0Control set
// leaves it alone, so existing escapes come through unchanged.
std::expected<Host, UrlParseError> parse_opaque_host(std::string_view input) {
    for (const char ch : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) {
            return failure(Kind::InvalidHost);
        }
    }
    if (input.empty()) return EmptyHost{};
    return OpaqueHost{percent_encode(input, EncodeSet::C0Control)};
}

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaHandle = std::unique_ptr<UIDNA, IdnaCloser>;

// Hyphen placement and DNS length are not checked for URLs (CheckHyphens and
// VerifyDnsLength are off), so these ICU errors do not refuse a host.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Gives a null handle when ICU cannot open the converter; the caller turns that into
// InvalidDomain.
IdnaHandle open_idna() {
    UErrorCode status = U_ZERO_ERROR;
    IdnaHandle idna(uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI |
                                        UIDNA_CHECK_CONTEXTJ,
                                    &status));
    if (U_FAILURE(status)) return nullptr;
    return idna;
}

using IdnaFunction = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                                 UErrorCode*);

// Runs one of ICU's UTF-8 name conversions; nullopt when ICU itself fails.
std::optional<std::string> run_idna(const UIDNA* idna, IdnaFunction convert, std::string_view name,
                                    std::uint32_t& errors) {
    const auto length = static_cast<int32_t>(name.size());
    // The first guess fits usual names. On overflow ICU returns the length it needs, and the
    // second round runs with exactly that size.
    std::string out(name.size() * 2 + 64, '\0');
    for (int round = 0; round < 2; ++round) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t written = convert(idna, name.data(), length, out.data(),
                                        static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && round == 0) {
            out.assign(static_cast<std::size_t>(written), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(static_cast<std::size_t>(written));
        // Problems with the name itself are reported here and not in status, so success of the
        // call does not mean the name is valid.
        errors = info.errors;
        return out;
    }
    return std::nullopt;
}

std::expected<std::string, UrlParseError> unicode_to_ascii(std::string_view domain) {
    // Keeps the length and the first output buffer, twice the length plus 64, within ICU's 32-bit
    // sizes.
    if (domain.size() > INT32_MAX / 4) return failure(Kind::InvalidDomain);
    const IdnaHandle idna = open_idna();
    if (!idna) return failure(Kind::InvalidDomain);
    std::uint32_t errors = 0;
    auto ascii = run_idna(idna.get(), &uidna_nameToASCII_UTF8, domain, errors);
    if (!ascii || (errors & ~kIgnoredIdnaErrors) != 0) return failure(Kind::InvalidDomain);

    // With hyphen checks off a label must still not decode to another "xn--"
    // label; ICU 72 predates that rule, so look at the decoded labels here.
    if (std::ranges::any_of(split_on_dots(*ascii), starts_with_ace_prefix)) {
        auto unicode = run_idna(idna.get(), &uidna_nameToUnicodeUTF8, *ascii, errors);
        if (!unicode || (errors & ~kIgnoredIdnaErrors) != 0) return failure(Kind::InvalidDomain);
        if (std::ranges::any_of(split_on_dots(*unicode), starts_with_ace_prefix)) {
            return failure(Kind::InvalidDomain);
        }
    }
    return *ascii;
}

}  // namespace

// Plain ASCII names take a short path without ICU. A label with the "xn--" prefix is ASCII too,
// but its encoded content must be validated, so it goes through unicode_to_ascii.
std::expected<std::string, UrlParseError> domain_to_ascii(std::string_view domain) {
    const bool all_ascii = std::all_of(domain.begin(), domain.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string result;
    if (all_ascii && !std::ranges::any_of(split_on_dots(domain), starts_with_ace_prefix)) {
        // UTS #46 maps ASCII to its lower case and nothing else.
        result.reserve(domain.size());
        for (const char c : domain) result.push_back(ascii_lower(c));
    } else {
        auto ascii = unicode_to_ascii(domain);
        if (!ascii) return ascii;
        result = std::move(*ascii);
    }
    // A name can vanish in the mapping: a lone soft hyphen, U+00AD, maps to nothing.
    if (result.empty()) return failure(Kind::InvalidDomain);
    // Must run on the mapped text, because mapping can create forbidden characters: the full-width
    // solidus U+FF0F becomes '/'.
    for (const char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return failure(Kind::InvalidDomain);
        }
    }
    return result;
}

// Brackets are looked at first, so an IPv6 address is recognised for opaque hosts as well. An
// empty host is an EmptyHost when opaque and an error otherwise.
std::expected<Host, UrlParseError> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return failure(Kind::InvalidIpv6);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        return *address;
    }
    if (is_opaque) return parse_opaque_host(input);
    if (input.empty()) return failure(Kind::MissingHost);

    // Invalid UTF-8 after decoding becomes U+FFFD, which IDNA refuses.
    const std::string domain = zm_paths::utf8_lossy(percent_decode(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::unexpected(ascii.error());
    // Once the last label is a number there is no way back to a domain: "foo.0x4" fails as an
    // address.
    if (ends_in_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return std::unexpected(address.error());
        return *address;
    }
    return Domain{std::move(*ascii)};
}

std::string serialize_ipv4(Ipv4Address address) {
    const std::uint32_t v = address.value;
    return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Writes lower-case hex without leading zeros and without brackets; serialize_host adds those.
std::string serialize_ipv6(const Ipv6Address& address) {
    const auto& pieces = address.pieces;
    // The first longest run of at least two zero pieces.
    std::optional<std::size_t> compress;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < pieces.size();) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < pieces.size() && pieces[end] == 0) ++end;
        // The strict comparison keeps the first of equal runs, and starting from 1 leaves a single
        // zero written out. 2001:db8:0:0:1:0:0:1 becomes "2001:db8::1:0:0:1".
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (compress && i == *compress) {
            // After an earlier piece one colon is already written, so one more completes "::"; at
            // the start both are needed.
            out += i == 0 ? "::" : ":";
            i += longest - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[i]);
        if (i != 7) out.push_back(':');
    }
    return out;
}

std::string serialize_host(const Host& host) {
    if (const auto* v4 = std::get_if<Ipv4Address>(&host)) return serialize_ipv4(*v4);
    if (const auto* v6 = std::get_if<Ipv6Address>(&host)) return "[" + serialize_ipv6(*v6) + "]";
    if (const auto* domain = std::get_if<Domain>(&host)) return domain->name;
    if (const auto* opaque = std::get_if<OpaqueHost>(&host)) return opaque->text;
    // An EmptyHost is written as no text.
    return {};
}

}  // namespace zm_security::url

#include "zm_security/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zm_security/url_host.h"

namespace zm_security::url {
namespace {

using Kind = UrlParseError::Kind;

struct HrefCase {
    std::string input;
    std::string href;
};

void expect_hrefs(const std::vector<HrefCase>& cases) {
    for (const auto& [input, href] : cases) {
        const auto url = parse(input);
        ASSERT_TRUE(url.has_value()) << input << ": " << url.error().display();
        EXPECT_EQ(url->href(), href) << input;
    }
}

void expect_failures(const std::vector<std::pair<std::string, Kind>>& cases) {
    for (const auto& [input, kind] : cases) {
        const auto url = parse(input);
        ASSERT_FALSE(url.has_value()) << input << " parsed as " << url->href();
        EXPECT_EQ(url.error().kind, kind) << input << ": " << url.error().display();
    }
}

TEST(UrlTest, SplitsAnHttpsUrlIntoItsComponents) {
    const auto url = parse("https://user:pw@Sub.Example.COM:8443/a/b?q=1#frag");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->username(), "user");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->host(), Host(Domain{"sub.example.com"}));
    EXPECT_EQ(url->host_text(), "sub.example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(url->query(), "q=1");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_TRUE(url->is_special());
    EXPECT_EQ(url->href(), "https://user:pw@sub.example.com:8443/a/b?q=1#frag");
}

TEST(UrlTest, NormalisesDomainsThroughIdna) {
    expect_hrefs({
        {"https://EXAMPLE.com/", "https://example.com/"},
        {"https://xn--e1afmkfd.xn--p1ai/", "https://xn--e1afmkfd.xn--p1ai/"},
        {"https://XN--E1AFMKFD.xn--p1ai/", "https://xn--e1afmkfd.xn--p1ai/"},
        {"https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai/"},
        {"https://ПРИМЕР.РФ/", "https://xn--e1afmkfd.xn--p1ai/"},
        {"https://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84/",
         "https://xn--e1afmkfd.xn--p1ai/"},
        // Full-width letters and the ideographic and full-width full stops map to ASCII.
        {"https://ｅｘａｍｐｌｅ．ｃｏｍ/", "https://example.com/"},
        {"https://example。com/", "https://example.com/"},
        // Nontransitional processing keeps ß (transitional would give "fass").
        {"https://faß.example/", "https://xn--fa-hia.example/"},
        {"https://☕.example/", "https://xn--53h.example/"},
        {"https://%45xample.com/", "https://example.com/"},
        // A soft hyphen is mapped away.
        {"https://ex\u00ADample.com/", "https://example.com/"},
        // Hyphen placement and DNS lengths are not checked.
        {"https://-a-.example/", "https://-a-.example/"},
        {"https://ab--cd.example/", "https://ab--cd.example/"},
        {"https://" + std::string(70, 'a') + ".example/",
         "https://" + std::string(70, 'a') + ".example/"},
        {"https://a..b/", "https://a..b/"},
        {"https://example.com./", "https://example.com./"},
        // Characters outside the forbidden set survive the ASCII fast path.
        {"https://a_b*c.example/", "https://a_b*c.example/"},
    });
    // The same leniency when the name goes through IDNA.
    for (const std::string& host : std::vector<std::string>{
             "-ü-.example", "ab--ü.example", std::string(70, 'a') + "ü.example", "ü..example"}) {
        const auto url = parse("https://" + host + "/");
        EXPECT_TRUE(url.has_value()) << host;
    }
}

TEST(UrlTest, RefusesBadDomains) {
    expect_failures({
        {"https://ex ample.org/", Kind::InvalidDomain},
        {"https://a<b/", Kind::InvalidDomain},
        {"https://a^b/", Kind::InvalidDomain},
        {"https://a|b/", Kind::InvalidDomain},
        // Percent-decoding happens before the forbidden code points are checked.
        {"https://a%3Cb/", Kind::InvalidDomain},
        {"https://a%25b/", Kind::InvalidDomain},
        {"https://a%zzb/", Kind::InvalidDomain},
        {"https://%00/", Kind::InvalidDomain},
        {"https://a%7Fb/", Kind::InvalidDomain},
        {"https://%2F/", Kind::InvalidDomain},
        // A full-width "%" maps to "%", which is forbidden in a domain.
        {"https://％４１.com/", Kind::InvalidDomain},
        {"https://%ef%bc%85%ef%bc%94%ef%bc%91.com/", Kind::InvalidDomain},
        // Percent-decoded bytes that are not UTF-8.
        {"https://%ff.example/", Kind::InvalidDomain},
        // Punycode that does not decode, or does not decode to a valid label.
        {"https://xn--a.example/", Kind::InvalidDomain},
        {"https://xn--ls8h=/", Kind::InvalidDomain},
        // CheckJoiners: a zero-width joiner outside a virama context.
        {"https://a\u200Db.example/", Kind::InvalidDomain},
        // CheckBidi: a right-to-left label with a left-to-right letter.
        {"https://\u05D0b.example/", Kind::InvalidDomain},
        // Disallowed in UTS #46.
        {"https://a\uFFFDb.example/", Kind::InvalidDomain},
        // A label may not decode to another "xn--" label.
        {"https://xn--xn--ab--cxa.example/", Kind::InvalidDomain},
    });
}

TEST(UrlTest, ParsesIpv4InEveryNumberForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1/", "127.0.0.1"},
        {"http://127.1/", "127.0.0.1"},
        {"http://127.0.1/", "127.0.0.1"},
        {"http://0x7f.1/", "127.0.0.1"},
        {"http://0X7F.0.0.1/", "127.0.0.1"},
        {"http://0177.0.0.1/", "127.0.0.1"},
        {"http://017700000001/", "127.0.0.1"},
        {"http://2130706433/", "127.0.0.1"},
        {"http://0x7F000001/", "127.0.0.1"},
        {"http://127.0.0.1./", "127.0.0.1"},
        {"http://%31%32%37.1/", "127.0.0.1"},
        {"http://１２７.１/", "127.0.0.1"},
        {"http://4294967295/", "255.255.255.255"},
        {"http://0xffffffff/", "255.255.255.255"},
        {"http://1.65535/", "1.0.255.255"},
        {"http://0/", "0.0.0.0"},
        {"http://0x/", "0.0.0.0"},
        {"http://00/", "0.0.0.0"},
    };
    for (const auto& [input, host] : cases) {
        const auto url = parse(input);
        ASSERT_TRUE(url.has_value()) << input;
        EXPECT_TRUE(std::holds_alternative<Ipv4Address>(url->host())) << input;
        EXPECT_EQ(url->host_text(), host) << input;
    }
    // Not ending in a number keeps it a domain.
    const auto domain = parse("http://1.2.3.example/");
    ASSERT_TRUE(domain.has_value());
    EXPECT_EQ(domain->host(), Host(Domain{"1.2.3.example"}));
    const auto hexlike = parse("http://0xg/");
    ASSERT_TRUE(hexlike.has_value());
    EXPECT_EQ(hexlike->host(), Host(Domain{"0xg"}));
}

TEST(UrlTest, RefusesHostsThatEndInANumberButAreNoIpv4) {
    expect_failures({
        {"http://1.2.3.4.5/", Kind::InvalidIpv4},
        {"http://256.0.0.1/", Kind::InvalidIpv4},
        {"http://1.2.3.256/", Kind::InvalidIpv4},
        {"http://1.16777216/", Kind::InvalidIpv4},
        {"http://4294967296/", Kind::InvalidIpv4},
        {"http://0x100000000/", Kind::InvalidIpv4},
        {"http://99999999999999999999999/", Kind::InvalidIpv4},
        {"http://09/", Kind::InvalidIpv4},
        {"http://08.1/", Kind::InvalidIpv4},
        {"http://foo.09/", Kind::InvalidIpv4},
        {"http://example.255/", Kind::InvalidIpv4},
        {"http://1..2/", Kind::InvalidIpv4},
        {"http://foo.0x/", Kind::InvalidIpv4},
    });
}

TEST(UrlTest, ParsesAndCanonicalisesIpv6) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://[::1]/", "[::1]"},
        {"http://[0:0::1]/", "[::1]"},
        {"http://[0:0:0:0:0:0:0:1]/", "[::1]"},
        {"http://[::]/", "[::]"},
        {"http://[1::]/", "[1::]"},
        {"http://[::ffff:127.0.0.1]/", "[::ffff:7f00:1]"},
        {"http://[::127.0.0.1]/", "[::7f00:1]"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "[2001:db8::1:0:0:1]"},
        {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
        {"http://[1:0:2:0:3:0:4:0]/", "[1:0:2:0:3:0:4:0]"},
        {"http://[1:2:3:4:5:6:7:8]/", "[1:2:3:4:5:6:7:8]"},
        {"http://[0001:0002::0008]/", "[1:2::8]"},
        {"http://[1:2:3:4:5:6:1.2.3.4]/", "[1:2:3:4:5:6:102:304]"},
    };
    for (const auto& [input, host] : cases) {
        const auto url = parse(input);
        ASSERT_TRUE(url.has_value()) << input << ": " << url.error().display();
        EXPECT_TRUE(std::holds_alternative<Ipv6Address>(url->host())) << input;
        EXPECT_EQ(url->host_text(), host) << input;
    }
    const auto with_port = parse("http://[::1]:8080/x");
    ASSERT_TRUE(with_port.has_value());
    EXPECT_EQ(with_port->port(), 8080);
    EXPECT_EQ(with_port->href(), "http://[::1]:8080/x");
}

TEST(UrlTest, RefusesMalformedIpv6) {
    expect_failures({
        {"http://[::1/", Kind::InvalidIpv6},
        {"http://[]/", Kind::InvalidIpv6},
        {"http://[:1]/", Kind::InvalidIpv6},
        {"http://[1:]/", Kind::InvalidIpv6},
        {"http://[1:2:3:4:5:6:7]/", Kind::InvalidIpv6},
        {"http://[1:2:3:4:5:6:7:8:9]/", Kind::InvalidIpv6},
        {"http://[1::2::3]/", Kind::InvalidIpv6},
        {"http://[12345::]/", Kind::InvalidIpv6},
        {"http://[::1.2.3]/", Kind::InvalidIpv6},
        {"http://[::1.2.3.256]/", Kind::InvalidIpv6},
        {"http://[::01.2.3.4]/", Kind::InvalidIpv6},
        {"http://[::1.2.3.4.5]/", Kind::InvalidIpv6},
        {"http://[1:2:3:4:5:6:7:1.2.3.4]/", Kind::InvalidIpv6},
        {"http://[www.example.com]/", Kind::InvalidIpv6},
        {"http://[0:0::%31]/", Kind::InvalidIpv6},
        {"http://[::1]x/", Kind::InvalidIpv6},
    });
}

TEST(UrlTest, StripsControlsSpacesTabsAndNewlines) {
    expect_hrefs({
        {"  https://example.com/  ", "https://example.com/"},
        {"\x01\x1F https://example.com/a\x7F\x1F ", "https://example.com/a%7F"},
        {"ht\ttps://exa\nmple.com/pa\r\nth?q\t=1#f\nx", "https://example.com/path?q=1#fx"},
        {"HTTPS://example.com", "https://example.com/"},
        // Invalid UTF-8 becomes U+FFFD before anything else.
        {"https://example.com/\xFF", "https://example.com/%EF%BF%BD"},
    });
    // A NUL inside the text is not stripped.
    expect_hrefs({{std::string("https://example.com/a\0b", 23), "https://example.com/a%00b"}});
}

TEST(UrlTest, TreatsBackslashesAndMissingSlashesAsSlashesForSpecialSchemes) {
    expect_hrefs({
        {"https:example.org", "https://example.org/"},
        {"https:/example.org/", "https://example.org/"},
        {"https:\\\\example.org\\a\\b", "https://example.org/a/b"},
        {"https://////example.com///", "https://example.com///"},
        {"https:///example.com/", "https://example.com/"},
        {"https://example.com\\..\\..\\x", "https://example.com/x"},
        // Not special: a backslash is an ordinary path character.
        {"foo://host/a\\b", "foo://host/a\\b"},
    });
}

TEST(UrlTest, RemovesDotSegmentsInEveryPositionAndSpelling) {
    expect_hrefs({
        {"https://example.com/a/./b/../c", "https://example.com/a/c"},
        {"https://example.com/a/%2e/b/%2E%2e/c", "https://example.com/a/c"},
        {"https://example.com/a/.%2E/b", "https://example.com/b"},
        {"https://example.com/a/%2e./b", "https://example.com/b"},
        {"https://example.com/../../x", "https://example.com/x"},
        {"https://example.com/..", "https://example.com/"},
        {"https://example.com/.", "https://example.com/"},
        {"https://example.com/a/..", "https://example.com/"},
        {"https://example.com/a/b/..", "https://example.com/a/"},
        {"https://example.com/a/b/../", "https://example.com/a/"},
        {"https://example.com/a/./", "https://example.com/a/"},
        {"https://example.com/a/..?q", "https://example.com/?q"},
        {"https://example.com/a/.#f", "https://example.com/a/#f"},
        // Only whole segments are dot segments.
        {"https://example.com/..a/a../...", "https://example.com/..a/a../..."},
        {"https://example.com/%2e%2e%2fetc", "https://example.com/%2e%2e%2fetc"},
        {"https://example.com/a%2fb", "https://example.com/a%2fb"},
        // Dot segments in the query and fragment are text.
        {"https://example.com/a?/../x#/../y", "https://example.com/a?/../x#/../y"},
    });
}

TEST(UrlTest, PercentEncodesEachComponentWithItsOwnSet) {
    expect_hrefs({
        {"https://example.com/foo bar", "https://example.com/foo%20bar"},
        {"https://example.com/ü", "https://example.com/%C3%BC"},
        {"https://example.com/a^b{c}`d\"e<f>", "https://example.com/a%5Eb%7Bc%7D%60d%22e%3Cf%3E"},
        {"https://example.com/[]?[]#[]", "https://example.com/[]?[]#[]"},
        {"https://example/%?%#%", "https://example/%?%#%"},
        {"https://example/%25?%25#%25", "https://example/%25?%25#%25"},
        {"https://example.com/?a b'\"<>`ü#f g'\"<>`ü",
         "https://example.com/?a%20b%27%22%3C%3E`%C3%BC#f%20g'%22%3C%3E%60%C3%BC"},
        // Non-special queries keep the apostrophe.
        {"foo://host/?'", "foo://host/?'"},
        {"https://example.com?", "https://example.com/?"},
        {"https://example.com#", "https://example.com/#"},
        {"https://example.com/?q#", "https://example.com/?q#"},
    });
    const auto no_query = parse("https://example.com/a");
    ASSERT_TRUE(no_query.has_value());
    EXPECT_FALSE(no_query->query().has_value());
    EXPECT_FALSE(no_query->fragment().has_value());
    const auto empty_query = parse("https://example.com/a?#");
    ASSERT_TRUE(empty_query.has_value());
    EXPECT_EQ(empty_query->query(), "");
    EXPECT_EQ(empty_query->fragment(), "");
}

TEST(UrlTest, DropsDefaultPortsAndRefusesBadOnes) {
    expect_hrefs({
        {"https://example.com:443/", "https://example.com/"},
        {"http://example.com:80/", "http://example.com/"},
        {"http://example.com:0080/", "http://example.com/"},
        {"https://example.com:80/", "https://example.com:80/"},
        {"http://example.com:443/", "http://example.com:443/"},
        {"https://example.com:0008443/", "https://example.com:8443/"},
        {"https://example.com:/", "https://example.com/"},
        {"https://example.com:65535", "https://example.com:65535/"},
        {"ws://example.com:80/", "ws://example.com/"},
        {"wss://example.com:443/", "wss://example.com/"},
        {"ftp://example.com:21/", "ftp://example.com/"},
        {"foo://example.com:80/", "foo://example.com:80/"},
    });
    const auto url = parse("https://example.com:443/");
    ASSERT_TRUE(url.has_value());
    EXPECT_FALSE(url->port().has_value());
    expect_failures({
        {"https://example.com:65536/", Kind::InvalidPort},
        {"https://example.com:99999999999999999999/", Kind::InvalidPort},
        {"https://example.com:7z/", Kind::InvalidPort},
        {"https://example.com:-1/", Kind::InvalidPort},
        {"https://example.com:demo", Kind::InvalidPort},
    });
}

TEST(UrlTest, SplitsUserinfoAtTheLastAtSignAndEncodesIt) {
    expect_hrefs({
        {"https://user:pass@example.com/", "https://user:pass@example.com/"},
        {"https://user@example.com/", "https://user@example.com/"},
        {"https://:pass@example.com/", "https://:pass@example.com/"},
        {"https://user:@example.com/", "https://user@example.com/"},
        {"https://@example.com/", "https://example.com/"},
        {"https://a@b@example.com/", "https://a%40b@example.com/"},
        {"https://us er:p@ss:w@example.com/", "https://us%20er:p%40ss%3Aw@example.com/"},
        {"https://ü:[x]@example.com/", "https://%C3%BC:%5Bx%5D@example.com/"},
    });
    const auto url = parse("https://a@b@example.com/");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->username(), "a%40b");
    EXPECT_EQ(url->host_text(), "example.com");
    // A backslash ends the authority of a special URL, so the "@" is in the path.
    const auto slash = parse("https://evil.example\\@good.example/");
    ASSERT_TRUE(slash.has_value());
    EXPECT_EQ(slash->host_text(), "evil.example");
    EXPECT_EQ(slash->path(), "/@good.example/");
}

TEST(UrlTest, RefusesTextsThatAreNoAbsoluteUrl) {
    expect_failures({
        {"", Kind::MissingScheme},
        {"   ", Kind::MissingScheme},
        {"example", Kind::MissingScheme},
        {"example.com/path", Kind::MissingScheme},
        {"/path", Kind::MissingScheme},
        {"//example.com/path", Kind::MissingScheme},
        {"1http://example.com/", Kind::MissingScheme},
        {"http//example.com/", Kind::MissingScheme},
        {"ht tp://example.com/", Kind::MissingScheme},
        {"https://", Kind::MissingHost},
        {"https://#fragment", Kind::MissingHost},
        {"https://?q", Kind::MissingHost},
        {"https://:443", Kind::MissingHost},
        {"https://user:pass@", Kind::MissingHost},
        {"https://user@/x", Kind::MissingHost},
        {"foo://user@/x", Kind::MissingHost},
        {"foo://:80/x", Kind::MissingHost},
        {"foo://a b/", Kind::InvalidHost},
        {"foo://a^b/", Kind::InvalidHost},
    });
}

TEST(UrlTest, ParsesOtherSchemesWellEnoughToNameThem) {
    const struct {
        std::string input;
        std::string scheme;
        std::string host;
        std::string path;
        std::string href;
    } cases[] = {
        {"ftp://ftp.example.com/pub/file", "ftp", "ftp.example.com", "/pub/file",
         "ftp://ftp.example.com/pub/file"},
        {"ws://example.com/chat", "ws", "example.com", "/chat", "ws://example.com/chat"},
        {"wss://example.com", "wss", "example.com", "/", "wss://example.com/"},
        {"file:///etc/passwd", "file", "", "/etc/passwd", "file:///etc/passwd"},
        {"file://localhost/etc", "file", "", "/etc", "file:///etc"},
        {"file://loc%61lhost/", "file", "", "/", "file:///"},
        {"file://Server/share", "file", "server", "/share", "file://server/share"},
        {"file:foo", "file", "", "/foo", "file:///foo"},
        {"file:///C|/demo", "file", "", "/C:/demo", "file:///C:/demo"},
        {"file://C:/demo/../..", "file", "", "/C:/", "file:///C:/"},
        {"mailto:User@Example.com", "mailto", "", "User@Example.com", "mailto:User@Example.com"},
        {"javascript:alert(1)", "javascript", "", "alert(1)", "javascript:alert(1)"},
        {"data:text/plain,hi there", "data", "", "text/plain,hi there", "data:text/plain,hi there"},
        {"sc: x ?q", "sc", "", " x%20", "sc: x%20?q"},
        {"foo://Host:8080/a", "foo", "Host", "/a", "foo://Host:8080/a"},
        {"foo://ex%41mple/", "foo", "ex%41mple", "/", "foo://ex%41mple/"},
        {"foo://ü/", "foo", "%C3%BC", "/", "foo://%C3%BC/"},
        {"foo://", "foo", "", "", "foo://"},
        {"foo:/a/../b", "foo", "", "/b", "foo:/b"},
        {"foo:/.//not-a-host/", "foo", "", "//not-a-host/", "foo:/.//not-a-host/"},
        {"Web+Demo.1-x:payload", "web+demo.1-x", "", "payload", "web+demo.1-x:payload"},
    };
    for (const auto& c : cases) {
        const auto url = parse(c.input);
        ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().display();
        EXPECT_EQ(url->scheme(), c.scheme) << c.input;
        EXPECT_EQ(url->host_text(), c.host) << c.input;
        EXPECT_EQ(url->path(), c.path) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
    const auto mailto = parse("mailto:x");
    ASSERT_TRUE(mailto.has_value());
    EXPECT_TRUE(std::holds_alternative<NoHost>(mailto->host()));
    EXPECT_TRUE(mailto->has_opaque_path());
    const auto file = parse("file:///x");
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(std::holds_alternative<EmptyHost>(file->host()));
}

TEST(UrlTest, ReparsingTheHrefGivesTheSameHref) {
    const char* inputs[] = {
        "https://пример.рф/a/../%2e/b c?d e#f g",
        "https://a@b@[::ffff:1.2.3.4]:443/\\x",
        "foo:/.//not-a-host/",
        "foo://h/a/../..//x",
        "file:///C|/a/../..",
        "http://0x7f.1:80/%2E%2E/x?'",
    };
    for (const char* input : inputs) {
        const auto first = parse(input);
        ASSERT_TRUE(first.has_value()) << input;
        const auto second = parse(first->href());
        ASSERT_TRUE(second.has_value()) << first->href();
        EXPECT_EQ(second->href(), first->href()) << input;
    }
}

TEST(UrlTest, DomainToAsciiIsUsableOnItsOwn) {
    EXPECT_EQ(domain_to_ascii("Пример.РФ"), "xn--e1afmkfd.xn--p1ai");
    EXPECT_EQ(domain_to_ascii("MiXeD.Example"), "mixed.example");
    EXPECT_FALSE(domain_to_ascii("").has_value());
    EXPECT_FALSE(domain_to_ascii("a b").has_value());
}

}  // namespace
}  // namespace zm_security::url

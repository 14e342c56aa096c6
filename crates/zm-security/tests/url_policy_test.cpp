#include "zm_security/url_policy.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zm_security {
namespace {

const std::array<std::string, 4> kDomains = {"zelmora.test", "minecraft.test", "mojang.test",
                                             "fabricmc.test"};

using Reason = UrlPolicyError::Reason;

std::expected<url::Url, UrlPolicyError> check(std::string_view url) {
    return check_download_url(url, kDomains);
}

TEST(UrlPolicyTest, AllowsHttpsToAllowedDomainsAndLoopbackHttp) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://zelmora.test/a", "https://zelmora.test/a"},
        {"https://api.zelmora.test/a", "https://api.zelmora.test/a"},
        {"https://a.b.c.mojang.test/x", "https://a.b.c.mojang.test/x"},
        {"https://libraries.minecraft.test:8443/x", "https://libraries.minecraft.test:8443/x"},
        {"https://maven.fabricmc.test/x", "https://maven.fabricmc.test/x"},
        {"https://ZELMORA.Test/x", "https://zelmora.test/x"},
        {"https://zelmora.test./x", "https://zelmora.test./x"},
        {"https://cdn.zelmora.test./x", "https://cdn.zelmora.test./x"},
        {"https://%7A%65lmora.test/x", "https://zelmora.test/x"},
        {"https://ｚｅｌｍｏｒａ．ｔｅｓｔ/x", "https://zelmora.test/x"},
        // Ports, user information, paths and queries are not examined.
        {"https://user:pw@zelmora.test:1/..%2f?x#y", "https://user:pw@zelmora.test:1/..%2f?x#y"},
        {"http://localhost:8080/x", "http://localhost:8080/x"},
        {"http://LOCALHOST/x", "http://localhost/x"},
        {"http://127.0.0.1:9000/x", "http://127.0.0.1:9000/x"},
        {"http://127.1/x", "http://127.0.0.1/x"},
        {"http://0x7f000001/x", "http://127.0.0.1/x"},
        {"http://[::1]:9000/x", "http://[::1]:9000/x"},
        {"http://[0:0::1]/x", "http://[::1]/x"},
        {"https://localhost/x", "https://localhost/x"},
        {"https://localhost./x", "https://localhost./x"},
        {"https://[::1]/x", "https://[::1]/x"},
    };
    for (const auto& [input, href] : cases) {
        const auto url = check(input);
        ASSERT_TRUE(url.has_value()) << input << ": " << url.error().display();
        EXPECT_EQ(url->href(), href) << input;
    }
}

TEST(UrlPolicyTest, RefusesEverySchemeButHttpsExceptHttpToLoopbackAsWritten) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://zelmora.test/x", "http"},
        {"HTTP://zelmora.test/x", "http"},
        {"http://api.zelmora.test/x", "http"},
        // The loopback test for plain HTTP sees the trailing dot.
        {"http://localhost./x", "http"},
        {"http://127.0.0.2/x", "http"},
        {"http://[::ffff:127.0.0.1]/x", "http"},
        {"http://evil.example/x", "http"},
        {"ftp://zelmora.test/x", "ftp"},
        {"ftp://localhost/x", "ftp"},
        {"ws://zelmora.test/x", "ws"},
        {"wss://zelmora.test/x", "wss"},
        {"file:///etc/passwd", "file"},
        {"file://localhost/etc/passwd", "file"},
        {"javascript:alert(1)", "javascript"},
        {"zm://zelmora.test/x", "zm"},
    };
    for (const auto& [input, scheme] : cases) {
        const auto url = check(input);
        ASSERT_FALSE(url.has_value()) << input;
        EXPECT_EQ(url.error().reason, Reason(UrlPolicyError::InsecureScheme{scheme, input}))
            << input;
    }
}

TEST(UrlPolicyTest, RefusesHostsOutsideTheAllowedDomains) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://evil.example/x", "evil.example"},
        // The same letters without the dot before them are another name.
        {"https://evilzelmora.test/x", "evilzelmora.test"},
        {"https://xzelmora.test/x", "xzelmora.test"},
        {"https://zelmora.test.evil.example/x", "zelmora.test.evil.example"},
        {"https://test/x", "test"},
        // A refused host keeps its trailing dot in the error; only one dot is removed.
        {"https://evil.example./x", "evil.example."},
        {"https://zelmora.test../x", "zelmora.test.."},
        // The host is what the URL Standard says, not what a naive split would find.
        {"https://evil.example\\@zelmora.test/x", "evil.example"},
        {"https://zelmora.test@evil.example/x", "evil.example"},
        {"https://zelmora.test:pw@evil.example/x", "evil.example"},
        // A Cyrillic "е" makes a different, punycoded name.
        {"https://zеlmora.test/x", "xn--zlmora-3of.test"},
        {"https://127.0.0.2/x", "127.0.0.2"},
        {"https://10.0.0.1/x", "10.0.0.1"},
        {"https://[::2]/x", "[::2]"},
        {"https://[::ffff:127.0.0.1]/x", "[::ffff:7f00:1]"},
    };
    for (const auto& [input, host] : cases) {
        const auto url = check(input);
        ASSERT_FALSE(url.has_value()) << input;
        EXPECT_EQ(url.error().reason, Reason(UrlPolicyError::UntrustedHost{host, input})) << input;
    }
}

TEST(UrlPolicyTest, RefusesTextsThatAreNoAbsoluteUrl) {
    for (const std::string input :
         {"", "not a url", "zelmora.test/x", "//zelmora.test/x", "/x", "https://",
          "https://ex ample.test/", "https://zelmora.test:99999/", "https://[::1/",
          "https://%zz.zelmora.test/"}) {
        const auto url = check(input);
        ASSERT_FALSE(url.has_value()) << input;
        EXPECT_EQ(url.error().reason, Reason(UrlPolicyError::InvalidUrl{})) << input;
    }
}

TEST(UrlPolicyTest, KeepsTheUrlTextExactlyAsGiven) {
    const std::string input = "  http://zelmora.test/a b\t";
    const auto url = check(input);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error().reason, Reason(UrlPolicyError::InsecureScheme{"http", input}));
}

TEST(UrlPolicyTest, DisplaysTheUserFacingTexts) {
    EXPECT_EQ(UrlPolicyError{UrlPolicyError::InvalidUrl{}}.display(), "Invalid URL");
    EXPECT_EQ(check("http://zelmora.test/f").error().display(),
              "Отказ в загрузке по небезопасному протоколу http: http://zelmora.test/f");
    EXPECT_EQ(check("https://evil.example./f").error().display(),
              "Отказ в загрузке с недоверенного хоста evil.example.: https://evil.example./f");
}

TEST(UrlPolicyTest, TrustsExactlyTheDomainsItIsGiven) {
    for (const auto& domain : kDomains) {
        const std::string allowed = "https://files." + domain + "/x";
        EXPECT_TRUE(check(allowed).has_value()) << allowed;
        const std::string lookalike = "https://files.x" + domain + "/x";
        EXPECT_FALSE(check(lookalike).has_value()) << lookalike;
    }
    // An empty list trusts only loopback hosts.
    EXPECT_FALSE(check_download_url("https://zelmora.test/x", {}).has_value());
    EXPECT_TRUE(check_download_url("https://localhost/x", {}).has_value());
    EXPECT_TRUE(check_download_url("http://localhost:1/x", {}).has_value());
}

}  // namespace
}  // namespace zm_security

/*
 * Exercises the fetching of the signed add-on list over the fixture server, from the request's
 * headers to the error text shown to the user. Each test registers a reply, calls fetch and
 * inspects either the list or the AddonError. The failure cases separate three stages: the HTTP
 * status, the parsing of the body and the check of the signature. The last test waits in real time
 * and takes about five seconds.
 */
#include <chrono>

#include "service_test_support.h"

namespace zm_addons::service {
namespace {

using namespace std::chrono_literals;
using testing::AddonServiceTest;
using testing::kApiHost;

class SignedListTest : public AddonServiceTest {
  protected:
    // The lambda may capture `this` because run does not return before the coroutine has ended.
    std::expected<std::vector<zm_security::AddonDto>, AddonError> fetch() {
        return run([this] { return fetch_signed_list(*service_); });
    }
};

// One add-on with two files and one whose files member is absent, so both forms pass through
// signing and parsing. The list is returned unsigned.
zm_security::AddonsResponse two_addons() {
    zm_security::AddonsResponse list;
    zm_security::AddonDto shaders;
    shaders.slug = "shaders";
    shaders.files = std::vector<zm_security::AddonFileDto>{{"a.jar", std::string(64, 'a'), 3},
                                                           {"b.jar", std::string(64, 'b'), 4}};
    zm_security::AddonDto empty;
    empty.slug = "empty";
    list.addons = {shaders, empty};
    return list;
}

TEST_F(SignedListTest, AsksForJsonAndCountsAddonsNotFiles) {
    serve_list(two_addons());

    const auto list = fetch();

    ASSERT_TRUE(list) << list.error().display();
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].slug, "shaders");
    const auto stats = server_.stats(kApiHost, "/api/addons");
    // Exactly one request: a good answer is not fetched again.
    ASSERT_EQ(stats.requests, 1);
    EXPECT_EQ(stats.log[0].method, "GET");
    EXPECT_EQ(stats.log[0].accept, "application/json");
    EXPECT_EQ(zm_test::LogCapture::instance()
                  .wait_for("[Security] Addon list signature verified (2 addon(s))")
                  .size(),
              1u);
}

TEST_F(SignedListTest, EveryFailureIsListWithTheTextTheUserReads) {
    const std::string refused = "Список аддонов не подписан или подпись недействительна";
    // Correctly signed, but with a key other than the one the service was given.
    auto other_key = two_addons();
    ASSERT_TRUE(zm_test::Signer::other_key().sign_addon_list(other_key));
    // The order matters: the list is signed with size 3 and then changed to 4, so the signature no
    // longer matches the content.
    auto tampered = two_addons();
    ASSERT_TRUE(zm_test::Signer().sign_addon_list(tampered));
    (*tampered.addons[0].files)[0].size = 4;
    // Valid Base64 that decodes to only nine bytes.
    auto short_signature = two_addons();
    short_signature.signature = zm_test::base64("too short");
    // A signature that is present but empty, as opposed to the "unsigned" case, where the member
    // is missing.
    auto empty_signature = two_addons();
    empty_signature.signature = "";

    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string text;  // whole text, or the start of it when `prefix`
        bool prefix = false;
    };
    // The malformed bodies that carry the signature "x" end as "Network error", not as the refusal
    // text, because the body is parsed before its signature is checked. The refusals share one
    // text whatever the cause.
    const Case cases[] = {
        {"server error", 500, "{}", "API request failed: 500 Internal Server Error"},
        {"not found", 404, "{}", "API request failed: 404 Not Found"},
        {"not JSON", 200, "<html>", "Network error: ", true},
        {"slug null", 200, R"({"addons":[{"slug":null}],"signature":"x"})",
         "Network error: ", true},
        {"fractional size", 200, R"({"addons":[{"files":[{"size":1.0}]}],"signature":"x"})",
         "Network error: ", true},
        {"unsigned", 200, list_json(two_addons()), refused},
        {"empty signature", 200, list_json(empty_signature), refused},
        {"other key", 200, list_json(other_key), refused},
        {"tampered", 200, list_json(tampered), refused},
        {"wrong length", 200, list_json(short_signature), refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each registration takes the place of the previous case's reply for the same path.
        server_.add_json(kApiHost, "/api/addons", c.body, c.status);
        const auto list = fetch();
        // Fatal, since reading error() of an expected that holds a value is undefined.
        ASSERT_FALSE(list);
        ASSERT_TRUE(list.error().is_list());
        if (c.prefix) {
            EXPECT_TRUE(list.error().display().starts_with(c.text)) << list.error().display();
            // The rest of the text is the underlying cause, whose wording is not fixed here; it
            // must merely not be empty.
            EXPECT_GT(list.error().display().size(), c.text.size());
        } else {
            EXPECT_EQ(list.error().display(), c.text);
        }
    }
    // After all the cases, none may have logged a verified list.
    EXPECT_TRUE(zm_test::LogCapture::instance().matching("[Security] Addon list").empty());
}

TEST_F(SignedListTest, AServerThatStallsTimesOutAfterFiveSeconds) {
    serve_list(two_addons());
    zm_test::Fault stall;
    // Eight seconds lies well past the five-second limit, so the time-out comes before the
    // server's answer.
    stall.stall_before_head = 8s;
    server_.set_fault(kApiHost, "/api/addons", stall);

    const auto list = fetch();

    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().display(), "Request timeout: Request timeout after 5000ms");
}

}  // namespace
}  // namespace zm_addons::service

/*
 * Feeds small JSON bodies to the readers of the client record and the library list. Each body goes
 * through the same two steps as one call, parsing and then reading the root, and the tests check
 * either the resulting value or that some step refused it. Missing and null members give defaults,
 * while repeated names, wrong types and numbers out of range are errors.
 */
#include "zm_sync/metadata.h"

#include <gtest/gtest.h>

namespace zm_sync {
namespace {

// Errors of both steps come back as plain text, so a refusal does not tell which step made it. The
// parsed document ends with this call, so the value returned must not point into it.
template <class T, class Read>
std::expected<T, std::string> read(std::string_view body, Read reader) {
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::unexpected(document.error().display());
    auto value = reader(document->root());
    if (!value) return std::unexpected(value.error().display());
    return std::move(*value);
}

TEST(MetadataTest, ClientRecordReadsNullAsNoClientAndRefusesRepeatsAndFractions) {
    auto record = read<ClientFileResponse>(
        R"({"client": {"url": "https://x.test/c.jar", "sha1": "AB", "size": -5, "x": [{}]},
            "extra": 1})",
        read_client_file_response);
    ASSERT_TRUE(record) << record.error();
    // The digest keeps its upper case and the negative size passes through: the reader checks
    // types, not whether a value makes sense.
    EXPECT_EQ(record->client, (ClientFile{"https://x.test/c.jar", "AB", std::nullopt, -5}));
    for (const char* body : {R"({})", R"({"client": null})"}) {
        auto empty = read<ClientFileResponse>(body, read_client_file_response);
        ASSERT_TRUE(empty) << body;
        EXPECT_FALSE(empty->client) << body;
    }
    // A size of 1.0 is refused although it is whole, and a repeated name is refused even when both
    // values are null.
    for (const char* body : {R"({"client": {"sha1": "a", "sha1": "b"}})",
                             R"({"client": {"size": 1.0}})", R"({"client": {"size": "1"}})",
                             R"({"client": 5})", R"({"client": null, "client": null})"}) {
        EXPECT_FALSE(read<ClientFileResponse>(body, read_client_file_response)) << body;
    }
}

TEST(MetadataTest, LibraryListKeepsItsOrderAndDefaultsMissingMembers) {
    auto list = read<LibraryFilesResponse>(
        R"({"libraries": [{"name": "b:b:1", "fileName": "b.jar", "platform": "osx"},
                          {"fileName": null, "size": 7, "unknown": {"a": [1]}}]})",
        read_library_files);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->libraries.size(), 2u);
    EXPECT_EQ(list->libraries[0].file_name, "b.jar");
    EXPECT_EQ(list->libraries[0].platform, "osx");
    EXPECT_EQ(list->libraries[1].name, "");
    EXPECT_EQ(list->libraries[1].file_name, "");
    EXPECT_EQ(list->libraries[1].size, 7);
    for (const char* body : {R"({})", R"({"libraries": null})"}) {
        auto empty = read<LibraryFilesResponse>(body, read_library_files);
        ASSERT_TRUE(empty) << body;
        EXPECT_TRUE(empty->libraries.empty()) << body;
    }
    // An empty object is not accepted as an empty list, although null is. 9223372036854775808 is
    // 2^63, one more than a signed 64-bit integer holds, and must be refused, not wrapped to a
    // negative size.
    for (const char* body :
         {R"({"libraries": {}})", R"({"libraries": [{"name": "a", "name": "b"}]})",
          R"({"libraries": [{"size": 9223372036854775808}]})", R"({"libraries": [1]})"}) {
        EXPECT_FALSE(read<LibraryFilesResponse>(body, read_library_files)) << body;
    }
}

}  // namespace
}  // namespace zm_sync

// The launcher API's small replies: the launch token, the sync's unsigned
// client and library records, and the installer's Content-Disposition file
// name. Any body reads without a crash. A launch-token reply reads the same as
// an object and as its array form; a client or library record written back as
// JSON reads to the same record; a file name taken from the header is a plain
// name that stays in the folder it is joined to.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "launch/launch_token.h"
#include "zm_json/reader.h"
#include "zm_paths/text.h"
#include "zm_selfupdate/download.h"
#include "zm_sync/metadata.h"

namespace {

using Json = nlohmann::ordered_json;
using zm_core::launch::LaunchTokenReply;

// --- The library calls ---------------------------------------------------------

std::optional<LaunchTokenReply> read_token_reply(std::string_view body) {
    // A body that is not JSON and JSON that the reader refuses both end as nullopt, and the checks
    // below then have nothing to compare. The document stays in a local variable while its root is
    // read.
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::nullopt;
    auto reply = zm_core::launch::read_launch_token_reply(document->root());
    return reply ? std::optional(std::move(*reply)) : std::nullopt;
}
std::optional<zm_sync::ClientFileResponse> read_client(std::string_view body) {
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::nullopt;
    auto response = zm_sync::read_client_file_response(document->root());
    return response ? std::optional(std::move(*response)) : std::nullopt;
}
std::optional<zm_sync::LibraryFilesResponse> read_libraries(std::string_view body) {
    auto document = zm_json::parse_bytes(body);
    if (!document) return std::nullopt;
    auto response = zm_sync::read_library_files(document->root());
    return response ? std::optional(std::move(*response)) : std::nullopt;
}
std::optional<std::string> disposition_name(std::string_view value) {
    return zm_selfupdate::content_disposition_file_name(value);
}

// -------------------------------------------------------------------------------

template <class T>
Json or_null(const std::optional<T>& value) {
    // The array form goes by position, so an absent value must hold its place as null: a reply
    // with only an error becomes [null, null, "x"].
    return value ? Json(*value) : Json(nullptr);
}

// The object form goes by name, so an absent value is left out altogether: a reply with only a
// token becomes {"token": "a"}.
template <class T>
void put(Json& object, const char* name, const std::optional<T>& value) {
    if (value) object[name] = *value;
}

void check_token_reply(std::string_view body) {
    const auto reply = read_token_reply(body);
    if (!reply) return;
    // Comes before the dumps, because dump() throws on a string that is not valid UTF-8.
    if (reply->token) ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(*reply->token), "a token is not UTF-8");
    const Json array =
        Json::array({or_null(reply->token), or_null(reply->ttl_ms), or_null(reply->error)});
    // Compares optionals, so an array form that fails to read counts as a difference too.
    ZM_FUZZ_CHECK(read_token_reply(array.dump()) == reply, "the array form reads differently");
    Json object = Json::object();
    put(object, "token", reply->token);
    put(object, "ttlMs", reply->ttl_ms);
    put(object, "error", reply->error);
    ZM_FUZZ_CHECK(read_token_reply(object.dump()) == reply, "the object form reads differently");
}

void check_client(std::string_view body) {
    const auto response = read_client(body);
    // A reply without a client record is a valid result, but there is nothing to write back.
    if (!response || !response->client) return;
    const auto& file = *response->client;
    Json record = Json::object();
    put(record, "url", file.url);
    put(record, "sha1", file.sha1);
    put(record, "sha256", file.sha256);
    // Size is not optional in the record, so it is written even when it is zero.
    record["size"] = file.size;
    // The inner pair starts with a string, so the library builds an object with one member, not an
    // array.
    const auto again = read_client(Json({{"client", record}}).dump());
    ZM_FUZZ_CHECK(again && again->client == response->client,
                  "the client record reads back differently");
}

void check_libraries(std::string_view body) {
    const auto response = read_libraries(body);
    if (!response) return;
    // Made an array explicitly: a default Json would be written as null when the list is empty,
    // not as [].
    Json list = Json::array();
    for (const auto& file : response->libraries) {
        ZM_FUZZ_CHECK(zm_paths::is_valid_utf8(file.name) && zm_paths::is_valid_utf8(file.file_name),
                      "a library name is not UTF-8");
        Json record = Json::object();
        record["name"] = file.name;
        record["fileName"] = file.file_name;
        put(record, "url", file.url);
        put(record, "platform", file.platform);
        put(record, "sha1", file.sha1);
        put(record, "sha256", file.sha256);
        record["size"] = file.size;
        list.push_back(std::move(record));
    }
    const auto again = read_libraries(Json({{"libraries", list}}).dump());
    // The whole lists are compared, so a record that is lost, added or moved fails as well as one
    // that changed.
    ZM_FUZZ_CHECK(again && again->libraries == response->libraries,
                  "the library records read back differently");
}

void check_disposition(std::string_view value) {
    const auto name = disposition_name(value);
    if (!name) return;
    // The folder check below would let these names through: it works on the text of the path
    // alone, and the parent of "/update-dir/.." is "/update-dir", as is that of "/update-dir/".
    ZM_FUZZ_CHECK(!name->empty() && *name != "." && *name != "..", "an empty or dot name");
    // Covers the backslash as well, which a POSIX path treats as an ordinary character, so the
    // folder check would not notice it there.
    ZM_FUZZ_CHECK(name->find_first_of("/\\") == std::string::npos, "a name with a separator");
    const std::filesystem::path folder = "/update-dir";
    // Joining an absolute name replaces the folder, and a name such as "a/b" has "/update-dir/a"
    // as its parent; both would fail here.
    ZM_FUZZ_CHECK((folder / *name).parent_path() == folder, "a name that leaves its folder");
}

}  // namespace

// Gives the same bytes to each reader in turn. The checks share no state, and each returns early
// on input that its reader refuses, so their order does not matter.
int zm_fuzz_one(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = zm_fuzz::as_text(data, size);
    check_token_reply(body);
    check_client(body);
    check_libraries(body);
    check_disposition(body);
    return 0;
}

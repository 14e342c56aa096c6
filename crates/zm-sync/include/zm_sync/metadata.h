#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zm_json/reader.h"

// The unsigned metadata records of a sync run: the client record and the
// library list. They decide which local files are out of date; what a download
// must be comes from the signed manifest. The readers are strict like those of
// the signed documents: a member named twice in one record, a size with a
// fraction or out of range, or a value of the wrong type refuses the body;
// unknown members are skipped.
namespace zm_sync {

inline constexpr const char* kClientPath = "/meta/client";
inline constexpr const char* kLibrariesPath = "/meta/libraries";
inline constexpr const char* kAssetsPath = "/meta/assets";

// The client jar as GET /meta/client describes it.
struct ClientFile {
    std::optional<std::string> url;
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;
    std::int64_t size = 0;

    bool operator==(const ClientFile&) const = default;
};

struct ClientFileResponse {
    std::optional<ClientFile> client;  // absent or null: no client
};

// One library or natives jar of GET /meta/libraries.
struct LibraryFile {
    std::string name;       // coordinate; a natives jar's last part begins "natives-"
    std::string file_name;  // "fileName": path under the libraries folder, manifest key
    std::optional<std::string> url;
    std::optional<std::string> platform;
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;
    std::int64_t size = 0;  // 0 or less: unknown

    bool operator==(const LibraryFile&) const = default;
};

struct LibraryFilesResponse {
    std::vector<LibraryFile> libraries;  // absent or null: empty, else in list order
};

std::expected<ClientFileResponse, zm_json::JsonError> read_client_file_response(
    const zm_json::Value& value);
std::expected<LibraryFilesResponse, zm_json::JsonError> read_library_files(
    const zm_json::Value& value);

}  // namespace zm_sync

/*
 * Turns two JSON answers, the client file and the library list, into plain structs. Each reader
 * first requires a record and then reads its members; the first error ends the whole answer, so a
 * caller never gets a half-filled one. An absent client or library list is no error and leaves the
 * response empty.
 */
#include "zm_sync/metadata.h"

namespace zm_sync {

namespace {

using zm_json::JsonError;
using zm_json::Record;
using zm_json::Value;

template <class T>
using Result = std::expected<T, JsonError>;

Result<ClientFile> read_client_file(const Value& value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    ClientFile file;
    // The reads are chained and judged once by the final status(); a size that is not given
    // becomes 0.
    if (auto ok = record->read("url", file.url)
                      .read("sha1", file.sha1)
                      .read("sha256", file.sha256)
                      .read_or("size", file.size, 0)
                      .status();
        !ok) {
        return std::unexpected(ok.error());
    }
    return file;
}

Result<LibraryFile> read_library_file(const Value& value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    LibraryFile file;
    // A missing name becomes an empty text instead of an error. Such an entry has no "natives-"
    // classifier, so the choice of native libraries passes it over.
    if (auto ok = record->read_or("name", file.name, "")
                      .read_or("fileName", file.file_name, "")
                      .read("url", file.url)
                      .read("platform", file.platform)
                      .read("sha1", file.sha1)
                      .read("sha256", file.sha256)
                      .read_or("size", file.size, 0)
                      .status();
        !ok) {
        return std::unexpected(ok.error());
    }
    return file;
}

}  // namespace

Result<ClientFileResponse> read_client_file_response(const Value& value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    ClientFileResponse response;
    if (const auto client = record->optional("client")) {
        auto file = read_client_file(*client);
        if (!file) return std::unexpected(std::move(file.error()));
        response.client = std::move(*file);
    }
    return response;
}

Result<LibraryFilesResponse> read_library_files(const Value& value) {
    auto record = value.record();
    if (!record) return std::unexpected(record.error());
    LibraryFilesResponse response;
    const auto member = record->optional("libraries");
    // Without a list the answer is valid and simply holds no libraries.
    if (!member) return response;
    auto array = member->array();
    if (!array) return std::unexpected(array.error());
    response.libraries.reserve(array->size());
    for (const Value element : *array) {
        auto file = read_library_file(element);
        // One bad element fails the whole list, so a library is not silently left out of it.
        if (!file) return std::unexpected(std::move(file.error()));
        response.libraries.push_back(std::move(*file));
    }
    return response;
}

}  // namespace zm_sync

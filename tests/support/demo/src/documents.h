#pragma once

#include <expected>
#include <string>
#include <vector>

#include "catalog.h"
#include "zm_test/demo/build.h"

// The launcher API's metadata documents of a build, and the URLs they name.
namespace zm_test::demo {

// The launcher API origin without a trailing "/".
std::string api_base_url();

// https://<host><path>
std::string https_url(const std::string& host, const std::string& path);

// URL paths of the build's files.
std::string client_path(const Content& jar);
std::string asset_path(const std::string& hash);
std::string override_path(Section section, const std::string& key);  // percent-encoded
std::string public_path(const std::string& file_name);

// What the documents leave out or spoil under a fault.
struct DocumentFaults {
    std::string library_missing;  // fileName the manifest omits
    bool bad_config_signature = false;
    std::string tampered_object;  // asset name whose size changes after signing
};

std::expected<Documents, DemoError> make_documents(const Catalog& catalog,
                                                   const BuildOptions& options,
                                                   const DocumentFaults& faults);

// The compact index file the sync writes beside the objects.
std::string asset_index_file(const Catalog& catalog);

}  // namespace zm_test::demo

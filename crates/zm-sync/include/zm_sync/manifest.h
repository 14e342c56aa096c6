#pragma once

#include <chrono>
#include <expected>

#include "zm_net/api.h"
#include "zm_security/signed_documents.h"
#include "zm_sync/error.h"

namespace zm_sync {

// The signed game manifest and its entries as the strict reader gives them. Maps
// keep the document's order; a copy is a deep copy in the same order.
using FileManifest = zm_security::FileManifest;
using FileEntry = zm_security::FileEntry;
using ManifestClientEntry = zm_security::ManifestClientEntry;
using ManifestZipEntry = zm_security::ManifestZipEntry;
using ManifestJavaEntry = zm_security::ManifestJavaEntry;
using FileMap = zm_security::OrderedMap<FileEntry>;
using AssetFile = zm_security::AssetFile;
using AssetFilesResponse = zm_security::AssetFilesResponse;

inline constexpr const char* kManifestPath = "/meta/manifest";
inline constexpr std::chrono::seconds kManifestTimeout{5};

// GET /meta/manifest, read strictly and checked against its five section
// signatures; logs the verification line on success. One request, no retry.
zm_rt::Awaitable<std::expected<FileManifest, SyncError>> fetch_verified_manifest(
    const zm_net::api::ApiClient& api, zm_net::api::Duration timeout = kManifestTimeout);

}  // namespace zm_sync

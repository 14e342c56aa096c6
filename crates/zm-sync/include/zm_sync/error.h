#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "zm_net/api.h"
#include "zm_net/download.h"
#include "zm_net/secure.h"
#include "zm_paths/fs_error.h"
#include "zm_security/safe_join.h"
#include "zm_security/security_error.h"

namespace zm_sync {

// The one failure type that leaves a sync run. Wrapped errors display exactly as
// their own types do.
struct SyncError {
    struct LibraryNotInManifest {
        std::string name;
    };
    struct NativeNotInManifest {
        std::string name;
    };
    struct ClientNotInManifest {};
    struct AssetsFailed {
        std::size_t count = 0;  // objects that failed in the last round
    };
    struct ExtractFailed {
        std::string archive;
        std::string reason;
    };
    struct Other {
        std::string text;
    };
    struct Cancelled {};

    std::variant<zm_security::SecurityError, zm_net::api::ApiError,
                 zm_net::secure::SecureDownloadError, zm_net::download::DownloadError,
                 zm_security::ArchivePathError, zm_paths::FsError, LibraryNotInManifest,
                 NativeNotInManifest, ClientNotInManifest, AssetsFailed, ExtractFailed, Other,
                 Cancelled>
        reason;

    static SyncError other(std::string text) { return SyncError{Other{std::move(text)}}; }
    static SyncError cancelled() { return SyncError{Cancelled{}}; }

    // Cancelled, or a plain or verified download that ended by cancellation. An
    // Other whose text happens to be "Cancelled" is not.
    bool is_cancelled() const;

    std::string display() const;
};

}  // namespace zm_sync

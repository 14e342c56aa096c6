#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zm_net/http.h"
#include "zm_rt/asio.h"
#include "zm_selfupdate/types.h"
#include "zm_selfupdate/update_error.h"

namespace zm_selfupdate {

inline constexpr std::chrono::seconds kInstallerHeadTimeout{60};
inline constexpr std::chrono::seconds kInstallerChunkTimeout{600};

// The installer's file name from a Content-Disposition value: the base name of
// the first "filename" parameter (quoted or bare), or nothing when there is
// none or it is unsafe (empty, "." or "..", which is logged).
std::optional<std::string> content_disposition_file_name(std::string_view value);

// Streams the installer at `url` (https only) into a new file in `update_dir`,
// named by the response's Content-Disposition or else `default_name`, and
// reports progress 40..90 while it arrives (only when the size is announced),
// then 90. Gives the file's path. A partly written file stays for the caller
// to remove with the directory.
zm_rt::Awaitable<std::expected<std::filesystem::path, UpdateError>> download_installer(
    zm_net::http::Client client, std::string url, std::filesystem::path update_dir,
    std::string default_name, UpdateCallback callback);

}  // namespace zm_selfupdate

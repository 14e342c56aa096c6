#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace zm_security {

// A path or file name from outside that may not be used; holds the text exactly
// as the caller passed it.
class ArchivePathError {
  public:
    enum class Kind : std::uint8_t {
        UnsafeFileName,  // a downloaded file's own name is unusable
        EscapesTarget,   // a relative path would leave its target directory
    };

    static ArchivePathError unsafe_file_name(std::string name) {
        return ArchivePathError(Kind::UnsafeFileName, std::move(name));
    }
    static ArchivePathError escapes_target(std::string name) {
        return ArchivePathError(Kind::EscapesTarget, std::move(name));
    }

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }

    std::string display() const;
    bool operator==(const ArchivePathError&) const = default;

  private:
    ArchivePathError(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

    Kind kind_;
    std::string name_;
};

// Joins a "/"-separated relative path from a manifest or an archive under
// `base`, refusing any path that would land outside it. "." and empty parts
// are dropped and ".." climbs within the path; a backslash is an ordinary
// character of a name. Computes the path only; touches no file, so links
// inside `base` are the caller's concern.
std::expected<std::filesystem::path, ArchivePathError> safe_join(const std::filesystem::path& base,
                                                                 std::string_view relative);

}  // namespace zm_security

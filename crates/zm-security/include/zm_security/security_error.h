#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace zm_security {

// Why a signed document was refused. The display text is what the user sees;
// the sync, add-on and launch errors wrap it.
class SecurityError {
  public:
    enum class Kind : std::uint8_t {
        ManifestUnsigned,
        SectionUnsigned,          // carries the section name
        SectionSignatureInvalid,  // carries the section name
        StartCommandUnsigned,
        StartCommandSignatureInvalid,
        LauncherVersionSignatureInvalid,
        AssetIndexSignatureInvalid,
        AddonListSignatureInvalid,
    };

    static SecurityError manifest_unsigned() { return SecurityError(Kind::ManifestUnsigned); }
    static SecurityError section_unsigned(std::string section) {
        return SecurityError(Kind::SectionUnsigned, std::move(section));
    }
    static SecurityError section_signature_invalid(std::string section) {
        return SecurityError(Kind::SectionSignatureInvalid, std::move(section));
    }
    static SecurityError start_command_unsigned() {
        return SecurityError(Kind::StartCommandUnsigned);
    }
    static SecurityError start_command_signature_invalid() {
        return SecurityError(Kind::StartCommandSignatureInvalid);
    }
    static SecurityError launcher_version_signature_invalid() {
        return SecurityError(Kind::LauncherVersionSignatureInvalid);
    }
    static SecurityError asset_index_signature_invalid() {
        return SecurityError(Kind::AssetIndexSignatureInvalid);
    }
    static SecurityError addon_list_signature_invalid() {
        return SecurityError(Kind::AddonListSignatureInvalid);
    }

    Kind kind() const { return kind_; }
    // The manifest section of SectionUnsigned and SectionSignatureInvalid, else empty.
    const std::string& section() const { return section_; }

    std::string display() const;
    bool operator==(const SecurityError&) const = default;

  private:
    explicit SecurityError(Kind kind, std::string section = {})
        : kind_(kind), section_(std::move(section)) {}

    Kind kind_;
    std::string section_;
};

}  // namespace zm_security

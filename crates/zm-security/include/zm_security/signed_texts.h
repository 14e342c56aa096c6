#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "zm_security/security_error.h"
#include "zm_security/signature.h"
#include "zm_security/signed_documents.h"

// What the signatures of the launcher API cover: the canonical JSON of a
// document without its "signature" member, or a line-based text rebuilt from
// the parsed document, and the checks of each document against the deployment's key.
//
// A line-based text exists only for a document it can describe unambiguously:
// a negative size, or a text field holding a tab or a line feed (which would
// let one document pass for another with the same text), leaves the document
// without a text, and such a document never verifies.
namespace zm_security::canon {

// --- Signed JSON documents (start command, launcher-version record) ---------

// The top-level "signature" member when it is a string; anything else (missing,
// null, a number, ...) counts as no signature.
std::optional<std::string> signature_field(const nlohmann::ordered_json& object);

// The canonical JSON of the object without its top-level "signature" member;
// nested members of that name stay and are signed.
std::string canonical_without_signature(const nlohmann::ordered_json& object);

// true: signed and verified; false: no string "signature" member;
// LauncherVersionSignatureInvalid: a signature that does not verify, "" included.
std::expected<bool, SecurityError> verify_launcher_version(const nlohmann::ordered_json& record,
                                                           const SigningKey& key);

enum class Platform : std::uint8_t { Windows = 0, MacOS = 1, Linux = 2 };

// The platform's installer SHA-256 ("sha256Windows", "sha256MacOS",
// "sha256Linux"); nothing when absent or empty.
std::optional<std::string> platform_field(const LauncherVersionResponse& response,
                                          Platform platform);

// --- The manifest -------------------------------------------------------------

enum class ManifestSection : std::uint8_t { Mods, Resourcepacks, Config, Other, Base };

// In verification order.
inline constexpr std::array<ManifestSection, 5> kManifestSections = {
    ManifestSection::Mods, ManifestSection::Resourcepacks, ManifestSection::Config,
    ManifestSection::Other, ManifestSection::Base};

// "mods", "resourcepacks", "config", "other", "base".
std::string_view manifest_section_name(ManifestSection section);

// The signed text of one section: "v1\nmanifest-<name>" and its lines.
std::optional<std::string> manifest_section_text(const FileManifest& manifest,
                                                 ManifestSection section);

// Every section in order; the first refusal wins and later sections are not
// examined. A missing, null or empty section signature is SectionUnsigned.
std::expected<void, SecurityError> verify_manifest(const FileManifest& manifest,
                                                   const SigningKey& key);

// --- The asset index ----------------------------------------------------------

// "v1\nassets", then name, hash, size per object in key order.
std::optional<std::string> asset_index_text(const AssetFilesResponse& index);

// false when the signature is missing, empty or does not verify.
bool verify_asset_index(const AssetFilesResponse& index, const SigningKey& key);

// --- The add-on list ------------------------------------------------------------

// "v2\naddons", then one sorted line per file of every add-on.
std::optional<std::string> addon_list_text(const AddonsResponse& list);

// AddonListSignatureInvalid when the signature is missing, empty or does not verify.
std::expected<void, SecurityError> verify_addon_list(const AddonsResponse& list,
                                                     const SigningKey& key);

// --- Server lists ---------------------------------------------------------------

// "v1\n<region>", then name, ip, prompt flag per entry in list order.
std::optional<std::string> server_list_text(const ServersResponse& list);

// false when the signature is missing, empty or does not verify.
bool verify_server_list(const ServersResponse& list, const SigningKey& key);

}  // namespace zm_security::canon

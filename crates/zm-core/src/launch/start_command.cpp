/*
 * Checks a fetched start command, picks the template for this system and keeps a copy on disk. The
 * signature is tested before a template is looked at, so a document that fails it yields an error
 * and no text. Saving is a separate step that the caller takes with the chosen template.
 */
#include "launch/start_command.h"

#include "launch/errors.h"
#include "zm_game/error.h"
#include "zm_log/logger.h"
#include "zm_paths/atomic_write.h"
#include "zm_security/security_error.h"
#include "zm_security/signed_texts.h"

namespace zm_core::launch {

namespace {

CommandError security_failure(const zm_security::SecurityError& error) {
    return CommandError::make(CommandErrorCode::Integrity, error.display());
}

}  // namespace

std::expected<std::string, CommandError> verified_template(const nlohmann::ordered_json& document,
                                                           const zm_security::SigningKey& key) {
    // Anything but an object is treated as an empty one, so it takes the unsigned path instead of
    // failing in the member lookups.
    const nlohmann::ordered_json members =
        document.is_object() ? document : nlohmann::ordered_json::object();
    const auto signature = zm_security::canon::signature_field(members);
    if (!signature || signature->empty()) {
        return std::unexpected(
            security_failure(zm_security::SecurityError::start_command_unsigned()));
    }
    // The signature cannot cover itself, so it is left out of the text that is checked.
    const auto signed_text = zm_security::canon::canonical_without_signature(members);
    if (!zm_security::verify_signature(signed_text, *signature, key)) {
        return std::unexpected(
            security_failure(zm_security::SecurityError::start_command_signature_invalid()));
    }
    zm_log::info("[Security] Start command signature verified");
    // An absent, empty or non-string member is passed over. With the order linux, osx, windows, a
    // document holding an empty "linux" and a filled "windows" gives the windows text.
    for (const char* name : kTemplateOrder) {
        auto member = members.find(name);
        if (member != members.end() && member->is_string() &&
            !member->get_ref<const std::string&>().empty()) {
            return member->get<std::string>();
        }
    }
    return std::unexpected(
        game_error_to_command_error(zm_game::GameError{zm_game::GameError::NoOsVariant{}}));
}

void save_start_command(const std::filesystem::path& data_dir, std::string_view template_text) {
    auto written = zm_paths::write_atomic(data_dir / kStartCommandFile, template_text);
    if (!written) {
        zm_log::error("[IPC] Failed to save start command: {}", written.error().display());
    }
}

}  // namespace zm_core::launch

/*
 * Gives the user-facing text for a refused signature or an unsigned document; only the two section
 * kinds put the stored section name into the text.
 */
#include "zm_security/security_error.h"

#include <fmt/format.h>

namespace zm_security {

std::string SecurityError::display() const {
    switch (kind_) {
        case Kind::ManifestUnsigned:
            return "Манифест не подписан";
        case Kind::SectionUnsigned:
            return fmt::format("Раздел манифеста '{}' не подписан", section_);
        case Kind::SectionSignatureInvalid:
            return fmt::format("Недействительная подпись раздела манифеста '{}'", section_);
        case Kind::StartCommandUnsigned:
            return "Команда запуска не подписана";
        case Kind::StartCommandSignatureInvalid:
            return "Недействительная подпись команды запуска";
        case Kind::LauncherVersionSignatureInvalid:
            return "Недействительная подпись ответа launcher-version";
        case Kind::AssetIndexSignatureInvalid:
            return "Индекс ассетов не подписан или подпись недействительна";
        case Kind::AddonListSignatureInvalid:
            return "Список аддонов не подписан или подпись недействительна";
    }
    // Reached only when kind_ matches no case above. Without a default label, a compiler can warn
    // about a newly added kind that has no text yet.
    return {};
}

}  // namespace zm_security

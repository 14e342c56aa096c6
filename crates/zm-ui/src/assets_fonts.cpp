/*
 * Registers the embedded interface fonts with Qt and makes the family name the views ask for
 * resolve to them. Faces come from the caller's lookup; a missing or unusable one is logged and
 * skipped, so the rest still load. The result counts the faces Qt accepted, and the Qt application
 * object must exist before the call.
 */
#include "zm_ui/assets_fonts.h"

#include <fmt/format.h>

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <string>
#include <vector>

#include "zm_log/logger.h"

namespace zm_ui::assets {

int register_fonts(const FileLookup& lookup) {
    std::vector<EmbeddedFile> found;
    for (const auto path : kFontPaths) {
        if (auto file = lookup(path)) found.push_back(*file);
    }
    if (found.size() < kFontPaths.size()) {
        zm_log::error("[UI] Onest fonts missing from assets ({} of {})", found.size(),
                      kFontPaths.size());
    }

    int registered = 0;
    QString family;
    std::vector<std::string_view> rejected;
    for (const auto& file : found) {
        // Qt keeps the array; raw data is safe because the table outlives the app.
        const auto bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data.data()),
                                                   static_cast<qsizetype>(file.data.size()));
        const int id = QFontDatabase::addApplicationFontFromData(bytes);
        if (id < 0) {
            rejected.push_back(file.path);
            continue;
        }
        ++registered;
        const auto families = QFontDatabase::applicationFontFamilies(id);
        // The first accepted face that reports a family names it for all.
        if (family.isEmpty() && !families.isEmpty()) family = families.front();
    }
    if (!rejected.empty()) {
        zm_log::error("[UI] Failed to register Onest fonts: {}",
                      fmt::format("not a usable font: {}", fmt::join(rejected, ", ")));
    }

    // The faces may carry another family name than the one the views use.
    const auto wanted =
        QString::fromUtf8(kInterfaceFamily.data(), static_cast<qsizetype>(kInterfaceFamily.size()));
    // Qt appends substitutes to a family's list, so the old list is cleared first; otherwise an
    // earlier entry would stay ahead of this one.
    if (!family.isEmpty() && family.compare(wanted, Qt::CaseInsensitive) != 0) {
        QFont::removeSubstitutions(wanted);
        QFont::insertSubstitution(wanted, family);
    }
    return registered;
}

}  // namespace zm_ui::assets

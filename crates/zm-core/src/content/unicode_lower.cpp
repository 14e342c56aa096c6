/*
 * Lower-cases UTF-8 through ICU's own string type with the root locale, so the result doesn't
 * depend on the user's language.
 */
#include "content/unicode_lower.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zm_core::content {

std::string unicode_lower(std::string_view text) {
    std::string lower;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return lower;
}

}  // namespace zm_core::content

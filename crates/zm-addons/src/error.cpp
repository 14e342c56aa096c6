/*
 * Turns an AddonError into the text shown to the user, with one overload for each alternative of
 * the variant.
 */
#include "zm_addons/error.h"

namespace zm_addons {

std::string AddonError::display() const {
    struct Visitor {
        std::string operator()(const NotInSignedList&) const {
            return "Аддон не найден в подписанном списке";
        }
        std::string operator()(const InvalidFileName& e) const {
            return "Некорректное имя файла аддона: " + e.name;
        }
        std::string operator()(const List& e) const { return e.text; }
        std::string operator()(const Message& e) const { return e.text; }
        std::string operator()(const zm_paths::FsError& e) const { return e.display(); }
        std::string operator()(const Cancelled&) const { return "Cancelled"; }
    };
    // std::visit needs an overload for every alternative, so a new kind of reason does not compile
    // until it has its text here.
    return std::visit(Visitor{}, reason);
}

}  // namespace zm_addons

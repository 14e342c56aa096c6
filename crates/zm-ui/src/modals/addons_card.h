#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "modals/addons.h"
#include "zm_core/types.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/element.h"
#include "zm_ui/state/addons.h"

namespace zm_ui::modals::addons {

// The widths of the card's action button: folded, and unfolded on hover.
inline constexpr float kActionSide = 48.0f;
inline constexpr float kInstallUnfold = 100.0f;
inline constexpr float kRemoveUnfold = 92.0f;

// What one card shows.
struct CardInput {
    const zm_core::AddonListItem* item = nullptr;
    // Its place among the cards.
    std::size_t index = 0;
    state::addons::AddonActionState action;
    // The last failed action's text, empty when none.
    std::string error;
    // The text column's width, for the description's lines and the tags' rows.
    float text_width = 0;
};

// The name a card shows: the add-on's, else its first file's, else nothing.
std::string display_name(const zm_core::AddonListItem& item);

// One add-on's card: picture, texts and the action button.
draw::Element addon_card(const CardInput& input, draw::Canvas& window,
                         const std::shared_ptr<const AddonsModalDeps>& deps);

}  // namespace zm_ui::modals::addons

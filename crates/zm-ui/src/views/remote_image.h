#pragma once

#include <cstdint>
#include <string>

#include "zm_ui/draw/element.h"
#include "zm_ui/images/image.h"

namespace zm_ui::views {

// Fill stretches the picture over the box.
enum class ObjectFit : std::uint8_t { Cover, Contain, Fill };

// A fetched picture drawn over the element's box with rounded corners, cut to
// fill it (cover) or fitted inside it (contain). Its first frame is drawn. The
// paint key names the picture, so a view that renders again with the same
// picture does not repaint it.
draw::Element remote_image(std::string id, images::SharedImage image, float radius, ObjectFit fit);

}  // namespace zm_ui::views

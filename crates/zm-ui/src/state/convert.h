#pragma once

#include <string>
#include <utility>

#include "zm_ui/app_context.h"
#include "zm_ui/markdown_converter.h"
#include "zm_ui/task.h"

namespace zm_ui::state {

// Awaits the blocks of `markdown` from the converter's thread. `owner` must be
// unique to this request: the converter drops an older result of the same
// owner, which would leave the awaiting task waiting for good.
inline CallbackAwaiter<MdBlocks> convert_markdown(AppContext& app, std::string owner,
                                                  std::string markdown,
                                                  MdConvertOptions options = {}) {
    return CallbackAwaiter<MdBlocks>([&app, owner = std::move(owner),
                                      markdown = std::move(markdown),
                                      options = std::move(options)](auto done) mutable {
        app.markdown_converter().convert(std::move(owner), std::move(markdown), std::move(options),
                                         std::move(done));
    });
}

}  // namespace zm_ui::state

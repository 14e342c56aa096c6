#pragma once

#include <QThreadPool>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zm_logic/rich_text.h"
#include "zm_rt/future.h"
#include "zm_rt/unique_function.h"

namespace zm_ui {

// News and changelog markdown turned into rich-text blocks on a thread of the
// converter's own, so that no post holds up the interface.
//
// A store, on the interface thread:
//
//     converter.convert("news:" + id, post.body, {},
//                       [self = QPointer(this), id](MdBlocks blocks) {
//                           if (self) self->set_body(id, std::move(blocks));
//                       });
//
// The changelog's modal links go in between the two steps of the conversion:
//
//     MdConvertOptions options;
//     options.html_step = [](std::string html) { return with_modal_links(std::move(html)); };
//
// `done` runs on the interface thread (through the poster). A newer request
// of the same owner drops an older result that has not been delivered yet;
// a converter that is gone delivers nothing.
struct MdConvertOptions {
    // Runs on the converter's thread between markdown_to_html and
    // html_to_blocks: it must not touch interface state.
    std::function<std::string(std::string html)> html_step;
};

using MdBlocks = std::vector<zm_logic::markdown::MdBlock>;

class MarkdownConverter {
  public:
    // Posts are short; a longer text is cut here, which also bounds how deep
    // lists nest (the block walk recurses per level).
    static constexpr std::size_t kMaxTextBytes = 256 * 1024;
    // The deepest nesting the cap allows needs more than a default secondary
    // thread's stack on macOS (512 KiB).
    static constexpr unsigned kStackBytes = 8u * 1024u * 1024u;

    // `poster` runs a task on the interface thread.
    explicit MarkdownConverter(zm_rt::Poster poster);
    // Waits for the conversion under way; results not yet delivered are dropped.
    ~MarkdownConverter();
    MarkdownConverter(const MarkdownConverter&) = delete;
    MarkdownConverter& operator=(const MarkdownConverter&) = delete;

    void convert(std::string owner, std::string markdown, MdConvertOptions options,
                 zm_rt::UniqueFunction<void(MdBlocks)> done);
    // Blocks until every queued conversion has run (its result is posted).
    void wait_for_idle();

  private:
    struct Latest;
    std::shared_ptr<Latest> latest_;
    zm_rt::Poster poster_;
    QThreadPool pool_;
};

// A text over `max_bytes` cut at a character boundary at or before it, with a
// line "…" after it; the text itself otherwise. `cut` tells which.
std::string cap_markdown(std::string text, std::size_t max_bytes, bool& cut);

}  // namespace zm_ui

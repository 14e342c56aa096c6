/*
 * Turns parsed markdown blocks into a column of drawn elements for one frame. The preset gives the
 * style, gradients and hover animations are prepared in the layout context, the gaps between
 * blocks are worked out, and the blocks that show are then built in order. A measuring box stores
 * line counts and width in a memo shared with the next build. A build therefore works from the
 * measurement of the previous frame and asks for another only when that measurement turns out to
 * be different.
 */
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "theme.h"
#include "views/markdown/markdown.h"

namespace zm_ui::views::markdown {

namespace {

using zm_logic::markdown::Heading;
using zm_logic::markdown::List;
using zm_logic::markdown::Paragraph;
using zm_logic::markdown::Quote;

// Before the first measurement the gradient assumes this width.
constexpr float kFirstGradientWidth = 438.0f;
constexpr std::uint64_t kHoverMs = 200;

// Tells whether the runs leave something to draw. A spoiler with empty text still counts when the
// style is interactive.
bool any_visible(const std::vector<MdSpan>& runs, bool interactive) {
    return std::any_of(runs.begin(), runs.end(), [&](const MdSpan& s) {
        return !s.text.empty() || (interactive && s.spoiler_id != 0);
    });
}

// Id 0 means the run belongs to no link or spoiler. The sets drop duplicates, so a link split over
// several styled runs yields one id and one shared animation.
void collect_ids(const std::vector<MdSpan>& runs, std::set<std::uint32_t>& links,
                 std::set<std::uint32_t>& spoilers) {
    for (const auto& s : runs) {
        if (s.link_id != 0) links.insert(s.link_id);
        if (s.spoiler_id != 0) spoilers.insert(s.spoiler_id);
    }
}

// Walks nested lists depth first, so links and spoilers in sub-items get their hover animations
// too.
void collect_item_ids(const std::vector<MdListItem>& items, std::set<std::uint32_t>& links,
                      std::set<std::uint32_t>& spoilers) {
    for (const auto& item : items) {
        collect_ids(item.runs, links, spoilers);
        collect_item_ids(item.children, links, spoilers);
    }
}

// Decides what ends the leading stretch in which a heading may sit flush. Headings, lists and
// quotes count even when they draw nothing, while a paragraph counts only with several lines or a
// styled run.
bool is_rich(const MdBlock& block) {
    const auto* p = std::get_if<Paragraph>(&block);
    if (!p) return true;
    // An empty paragraph has to leave here, before lines[0] is read below.
    if (p->lines.empty()) return false;
    if (p->lines.size() > 1) return true;
    return std::any_of(p->lines[0].begin(), p->lines[0].end(), [](const MdSpan& s) {
        return s.link || s.bold || s.italic || s.strike || s.spoiler;
    });
}

// A block that is to be drawn, by its position in the full block list, with the space above it.
struct Gap {
    std::size_t index;
    float gap;
};

// Collapses vertical margins: the space between two shown blocks is the larger of the two margins
// that meet, not their sum. In the changelog a list (6) followed by a level-1 heading (20) gives
// 20, not 26. On return, pending holds what is left under the last block.
std::vector<Gap> block_gaps(const std::vector<MdBlock>& blocks, const MdStyle& style,
                            float& pending) {
    std::vector<Gap> out;
    pending = 0.0f;
    bool rich_seen = false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const MdBlock& block = blocks[i];
        float top = 0.0f;
        float bottom = 0.0f;
        bool shown = true;
        if (const auto* h = std::get_if<Heading>(&block)) {
            const std::size_t k = MdStyle::level_index(h->level);
            bottom = style.heading_margin_bottom[k];
            // A plain one-line paragraph before the heading does not end the flush stretch; a rich
            // block does.
            top = style.flush_leading_heading && !rich_seen ? 0.0f : style.heading_margin_top[k];
            shown = any_visible(h->runs, style.interactive);
        } else if (const auto* p = std::get_if<Paragraph>(&block)) {
            // Paragraphs bring no margins of their own, so the gap above one is whatever the block
            // before it left pending.
            shown = trim_trailing_blank_line(p->lines, style.interactive) > 0;
        } else if (std::holds_alternative<List>(block)) {
            top = bottom = style.list_margin;
        } else if (const auto* q = std::get_if<Quote>(&block)) {
            top = style.quote_margin_top;
            bottom = style.quote_margin_bottom;
            // An interactive quote shows even without text, because its box and bar are still
            // drawn.
            shown =
                style.interactive || std::any_of(q->runs.begin(), q->runs.end(),
                                                 [](const MdSpan& s) { return !s.text.empty(); });
        }
        if (shown) {
            out.push_back({i, std::max(pending, top)});
            pending = bottom;
        } else {
            // A hidden block gets no entry, but its margins still merge into the pending one. In
            // the expanded look a hidden level-1 heading (16 above, 8 below) after a list (8)
            // leaves max(8, 16, 8) = 16 for the next block.
            pending = std::max({pending, top, bottom});
        }
        // Updated last, so that a heading does not count against its own flush test.
        rich_seen = rich_seen || is_rich(block);
    }
    return out;
}

// Builds one block without the gap above it, which the caller adds. Nothing comes back only for a
// non-interactive quote without text, a case block_gaps already leaves out.
std::optional<draw::Element> build_block(MdLayoutCtx& ctx, const MdBlock& block) {
    const MdStyle& style = ctx.style;
    const float body_lh = style.body_size * style.body_line_factor;
    const MdTextOpts body{style.body_color, style.body_size, body_lh, 500.0f, false, false};
    if (const auto* h = std::get_if<Heading>(&block)) {
        const std::size_t k = MdStyle::level_index(h->level);
        const float size = style.heading_size[k];
        // The gradient flag repeats the test under which into_element fills ctx.gradients, so the
        // two conditions must change together.
        return render_block(
            ctx, h->runs,
            {style.heading_color, size, size * style.heading_line_factor, style.heading_weight[k],
             false, h->level == 2 && style.gradient_headings});
    }
    if (const auto* p = std::get_if<Paragraph>(&block)) {
        const std::size_t n = trim_trailing_blank_line(p->lines, style.interactive);
        std::vector<MdSpan> joined;
        // The kept lines become one list of runs with a newline run between neighbours, so the
        // paragraph is laid out as a single text. Three lines get two breaks.
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) {
                MdSpan line_break;
                line_break.text = "\n";
                joined.push_back(std::move(line_break));
            }
            joined.insert(joined.end(), p->lines[i].begin(), p->lines[i].end());
        }
        return render_block(ctx, joined, body);
    }
    if (const auto* l = std::get_if<List>(&block)) return render_list(ctx, l->items, 0);
    const auto& q = std::get<Quote>(block);
    if (style.interactive) {
        draw::Element box = draw::div();
        box.flex_col()
            .relative()
            .rounded(4.0f)
            .bg(theme::kAccent.with_alpha(0.1f).hsla())
            .padding({8.0f, 12.0f, 8.0f, 12.0f + 3.0f});
        // Only the left edge has a border: drawn as a bar inside the padding.
        draw::Element bar = draw::div();
        // The bar is 3 wide and the left padding of the box is 12 + 3, which keeps the text 12
        // clear of the bar. Its left corners repeat the box's radius of 4.
        bar.absolute()
            .top(draw::px(0))
            .left(draw::px(0))
            .w(draw::px(3))
            .h(draw::pct(100))
            .bg(theme::kAccent.hsla())
            .radii({4.0f, 0.0f, 0.0f, 4.0f});
        box.child(std::move(bar));
        if (any_visible(q.runs, true)) {
            MdTextOpts opts = body;
            opts.italic = true;
            box.child(render_block(ctx, q.runs, opts));
        }
        return box;
    }
    if (!std::any_of(q.runs.begin(), q.runs.end(), [](const MdSpan& s) { return !s.text.empty(); }))
        return std::nullopt;
    return render_block(ctx, q.runs, body);
}

}  // namespace

draw::Element MarkdownText::into_element(draw::Canvas& window) && {
    // An owner's memo wins over the one the window keeps by id. The measuring box captures the
    // same pointer, so what it writes after layout reaches the next build.
    const std::shared_ptr<Memo> measured =
        memo ? memo : window.element_state<Memo>(id, [] { return new Memo; });
    MdLayoutCtx ctx;
    ctx.window = &window;
    ctx.element_id = id;
    ctx.previous_counts = measured->line_counts;
    const float gradient_width = measured->width > 0.0f ? measured->width : kFirstGradientWidth;
    ctx.style = MdStyle::preset(preset);
    const MdStyle& style = ctx.style;
    ctx.on_link = on_link;
    ctx.scale = static_cast<float>(window.devicePixelRatioF());

    if (style.gradient_headings) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto* h = std::get_if<Heading>(&blocks[i]);
            if (!h || h->level != 2) continue;
            std::string text;
            // The glyph colours are keyed by byte ranges in this joined text, not within the
            // single runs.
            for (const auto& seg : segments(h->runs, style.interactive)) text.append(seg.text);
            const float size = style.heading_size[1];
            // Stored under the block's index, the same number ctx.block_index carries while that
            // block is built.
            ctx.gradients[i] = layout_animated_glyphs(
                text, draw::kInterfaceFamily, style.heading_weight[1], false, window.text_system(),
                size, gradient_width, size * style.heading_line_factor);
        }
    }
    if (style.interactive) {
        std::set<std::uint32_t> links;
        std::set<std::uint32_t> spoilers;
        for (const auto& block : blocks) {
            if (const auto* h = std::get_if<Heading>(&block)) collect_ids(h->runs, links, spoilers);
            if (const auto* p = std::get_if<Paragraph>(&block)) {
                for (const auto& line : p->lines) collect_ids(line, links, spoilers);
            }
            if (const auto* q = std::get_if<Quote>(&block)) collect_ids(q->runs, links, spoilers);
            if (const auto* l = std::get_if<List>(&block))
                collect_item_ids(l->items, links, spoilers);
        }
        for (const auto link : links) {
            // The key joins the element's id and the link's, so elements with different ids keep
            // separate hover states. Id news-1 and link 3 give news-1/md-link-3.
            ctx.link_hover[link] = draw::keyed_paint_anim(
                window, id + "/md-link-" + std::to_string(link), kHoverMs, draw::kEase);
        }
        for (const auto spoiler : spoilers) {
            ctx.spoiler_hover[spoiler] = draw::keyed_paint_anim(
                window, id + "/md-spoiler-" + std::to_string(spoiler), kHoverMs, draw::kEase);
        }
    }

    float pending = 0.0f;
    const auto gaps = block_gaps(blocks, style, pending);
    draw::Element root = draw::div();
    root.id(id).flex_col();
    std::vector<draw::Element> children;
    for (const auto& [index, gap] : gaps) {
        // Has to be set before build_block, which passes the context on to the text rendering.
        ctx.block_index = index;
        if (auto built = build_block(ctx, blocks[index])) {
            draw::Element wrapper = draw::div();
            wrapper.flex_col().mt(gap).child(std::move(*built));
            children.push_back(std::move(wrapper));
        }
    }
    // The margin left under the last shown block becomes padding, so it counts in the element's
    // own height.
    root.padding({0.0f, 0.0f, pending, 0.0f});

    // The measurement of the frame, taken as soon as it is laid out (shown or
    // not): the counts feed the baseline snapping and the width the gradients
    // of the next build, which is asked for only when they changed. The box
    // paints nothing, so building again damages nothing by itself.
    const bool uses_gradient =
        style.gradient_headings && std::any_of(blocks.begin(), blocks.end(), [](const MdBlock& b) {
            const auto* h = std::get_if<Heading>(&b);
            return h && h->level == 2;
        });
    // The texts are gathered while the blocks are built and moved in here, so this has to stay
    // after that loop.
    draw::Element measure = draw::layout_watch(
        [measured, texts = std::move(ctx.texts), uses_gradient, id = id,
         view = QPointer<draw::View>(window.current_view())](draw::Canvas& canvas) {
            std::vector<std::uint32_t> counts;
            counts.reserve(texts.size());
            for (const auto& t : texts)
                counts.push_back(static_cast<std::uint32_t>(t->visual_lines()));
            const auto bounds = canvas.bounds_of(id);
            const float width = bounds ? static_cast<float>(bounds->width()) : measured->width;
            // Width matters only where a gradient depends on it, and half a pixel is tolerated so
            // that rounding does not keep asking for frames. With a gradient, a stored width of 0
            // and a measured 500 lead to one more build.
            const bool changed = counts != measured->line_counts ||
                                 (uses_gradient && std::abs(measured->width - width) > 0.5f);
            // Stored before the early return, so the memo is up to date even when no new build is
            // asked for.
            measured->line_counts = std::move(counts);
            measured->width = width;
            if (!changed) return;
            // The pointer is null when the view has been destroyed or there was none; a plain
            // frame is then requested instead.
            if (view) {
                view->notify();
            } else {
                canvas.schedule_frame();
            }
        });
    root.child(std::move(measure));
    root.children(std::move(children));
    return root;
}

}  // namespace zm_ui::views::markdown

/*
 * Turns markdown spans into elements for text blocks and nested lists, and paints spoiler covers
 * and bullets. render_block joins the spans into one string and records links and spoilers as byte
 * ranges in it; clicks, hover tweens and covers all work from those ranges. The layout context
 * carries the rounding drift, the text handles and the id counter from block to block, so blocks
 * have to be rendered in document order. Interactive styles add live hover colours and hidden
 * spoilers, while other styles get fixed colours and clickable links.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "theme.h"
#include "views/markdown/markdown.h"
#include "zm_ui/draw/paint_cx.h"

namespace zm_ui::views::markdown {

namespace {

constexpr Rgb kLinkBlue = Rgb::hex(0x0000ee);

int round_i(float v) {
    return static_cast<int>(std::lround(v));
}
float round_f(float v) {
    return std::round(v);  // half away from zero
}

// A half-open byte range in the joined text, spoiler padding included, with the id of its link or
// spoiler.
struct RangeId {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t id = 0;
};

// What a text's two hover listeners share.
struct HoverData {
    std::vector<RangeId> links;
    std::vector<RangeId> spoilers;
    // One entry per distinct id, even when a link or spoiler is split over several ranges, so all
    // its pieces share one tween.
    std::vector<std::pair<std::uint32_t, draw::AnimHandle>> link_anims;
    std::vector<std::pair<std::uint32_t, draw::AnimHandle>> spoiler_anims;
};

// The end is excluded: a range 5 to 9 holds bytes 5 and 8 but not 9, so touching ranges never both
// match.
std::optional<std::uint32_t> first_containing(const std::vector<RangeId>& ranges,
                                              std::size_t byte) {
    for (const auto& r : ranges) {
        if (r.start <= byte && byte < r.end) return r.id;
    }
    return std::nullopt;
}

// Sets every tween on each call, so moving straight from one link to another switches the first
// off as the second goes on. No byte means no text under the pointer and switches all of them off.
void on_text_hover(const HoverData& data, std::optional<std::size_t> byte) {
    std::optional<std::uint32_t> link;
    std::optional<std::uint32_t> spoiler;
    if (byte) {
        link = first_containing(data.links, *byte);
        spoiler = first_containing(data.spoilers, *byte);
    }
    for (const auto& [id, anim] : data.link_anims) draw::anim_set_on(anim, link && *link == id);
    for (const auto& [id, anim] : data.spoiler_anims)
        draw::anim_set_on(anim, spoiler && *spoiler == id);
}

// Covers the pointer leaving the paragraph. Entering changes nothing here, because only the byte
// position tells which link or spoiler is meant.
void on_para_hover(const HoverData& data, bool entered) {
    if (entered) return;
    for (const auto& [id, anim] : data.link_anims) draw::anim_set_on(anim, false);
    for (const auto& [id, anim] : data.spoiler_anims) draw::anim_set_on(anim, false);
}

struct LinkRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t link_id = 0;
    LinkTarget target;
};

// The strike flag comes from the span that opened the range; spans merged into it later do not
// change it.
struct SpoilerRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t spoiler_id = 0;
    bool strike = false;
};

// An unknown id gives a null handle, which hover_value reads as 0, the resting state.
draw::AnimHandle hover_anim(const std::map<std::uint32_t, draw::AnimHandle>& anims,
                            std::uint32_t id) {
    const auto it = anims.find(id);
    return it == anims.end() ? nullptr : it->second;
}

// A hover's value while painting; none is at rest.
float hover_value(const draw::AnimHandle& anim, draw::Canvas& window) {
    return anim ? draw::anim_value(anim, window) : 0.0f;
}

// The colours a link's hover blends and a spoiler's reveal fades, set on a
// run when it is painted: a hover tween redraws the text without building
// the element again.
std::shared_ptr<const draw::LiveRunColours> hover_colours(const MdLayoutCtx& ctx,
                                                          const MdSpan& span) {
    // The link tween is looked up whatever the accent is, because the underline follows it even
    // where the text colour does not.
    draw::AnimHandle link = hover_anim(ctx.link_hover, span.link_id);
    draw::AnimHandle spoiler =
        span.accent == 3 ? hover_anim(ctx.spoiler_hover, span.spoiler_id) : nullptr;
    // With no tween to follow, the run keeps the fixed colours set in render_block.
    if (!link && !spoiler) return nullptr;
    return std::make_shared<const draw::LiveRunColours>(
        [link = std::move(link), spoiler = std::move(spoiler), accent = span.accent,
         strike = span.strike](draw::Canvas& window, draw::TextRun& run) {
            const Rgb blend =
                Rgb::lerp(theme::kAccent, theme::kAccentLight, hover_value(link, window));
            // Stays empty for accents other than 2 and 3, which leaves the run's own text colour
            // alone. A struck spoiler that is half revealed gets alpha 0.5 × 0.7 = 0.35.
            std::optional<Rgb> text;
            if (accent == 2) text = blend;
            if (accent == 3) text = theme::kText.with_alpha(hover_value(spoiler, window));
            if (text) {
                const Rgb colour = strike ? text->with_alpha(text->a * 0.7f) : *text;
                run.colour = colour.hsla();
                if (run.strikethrough) run.strikethrough->colour = colour.hsla();
            }
            if (run.underline)
                run.underline->colour = blend.with_alpha(strike ? 0.7f : 1.0f).hsla();
        });
}

std::string numbered_id(const MdLayoutCtx& ctx, const char* name, std::uint32_t n) {
    return ctx.element_id + "/" + name + "-" + std::to_string(n);
}

}  // namespace

// Splits spans into text pieces and, when interactive, puts padding at both ends of each spoiler.
// Plain "a", spoiler "b", plain "c" become a, padding, b, padding, c. Each segment points into
// `spans`, which must outlive the result.
std::vector<MdSegment> segments(const std::vector<MdSpan>& spans, bool interactive) {
    std::vector<MdSegment> out;
    const MdSpan* group_first = nullptr;
    const MdSpan* group_last = nullptr;
    std::uint32_t group = 0;
    // Does nothing when no spoiler is open. The closing padding borrows the spoiler's last span,
    // so it gets that span's style and spoiler id.
    const auto close = [&] {
        if (group != 0) out.push_back({kSpoilerPadding, group_last, true});
        group = 0;
    };
    for (const auto& span : spans) {
        // Any change of id ends the open spoiler first, so two adjoining spoilers have two
        // paddings between them.
        if (interactive && span.spoiler_id != group) {
            close();
            if (span.spoiler_id != 0) {
                group = span.spoiler_id;
                group_first = &span;
                out.push_back({kSpoilerPadding, group_first, true});
            }
        }
        if (group != 0) group_last = &span;
        // Empty text gives no segment, but the group was opened above, so an empty spoiler still
        // shows as two paddings.
        if (!span.text.empty()) out.push_back({span.text, &span, false});
    }
    // Closes a spoiler that runs to the end of the block.
    if (interactive) close();
    return out;
}

// Keeps text on whole device pixels without letting the rounding add up. It returns the shift for
// the text and the bottom margin that pays back the rounding. At size 16, line height 24.4, scale
// 1 and no drift, five lines are drawn 24 high: drift becomes -2 and the margin 2, so 120 + 2
// equals 5 × 24.4. It advances the context, so call it once per block.
std::pair<float, float> snap_baseline(MdLayoutCtx& ctx, std::uint32_t lines, float size,
                                      float line_height) {
    const float s = ctx.scale;
    const int a = round_i(0.97f * size);
    const int b = round_i(0.305f * size);
    // Floor also rounds down when the line is lower than the glyphs: -0.5 gives -1, where a plain
    // cast would give 0.
    const int c = static_cast<int>(std::floor((line_height - static_cast<float>(a + b)) / 2.0f));
    const float ls = round_f(line_height * s) / s;
    const float d = ctx.drift;
    const float old_s = ctx.snapped_drift;
    // The first term is the wanted baseline, from whole-pixel metrics and the drift so far; the
    // second is the baseline of text centred in the snapped line height. Their difference moves
    // the text from one to the other.
    const float offset =
        round_f((old_s - d + static_cast<float>(a + c)) * s) / s -
        round_f(((ls - (0.305f * size + 0.97f * size)) / 2.0f + 0.97f * size) * s) / s;
    ctx.drift = d + (ls - line_height) * static_cast<float>(lines);
    // Only the whole device pixels are paid back. In the example above, one more line brings drift
    // to -2.4, still snapped to -2, so its margin is 0 and the remaining -0.4 is carried on.
    ctx.snapped_drift = round_f(ctx.drift * s) / s;
    return {offset, old_s - ctx.snapped_drift};
}

// Returns how many lines to keep and drops at most one, so two blank lines at the end leave one. A
// last line without spans counts as blank; an interactive spoiler without text does not, since its
// padding is drawn.
std::size_t trim_trailing_blank_line(const std::vector<std::vector<MdSpan>>& lines,
                                     bool interactive) {
    if (lines.empty()) return 0;
    const auto& last = lines.back();
    const bool blank = std::all_of(last.begin(), last.end(), [&](const MdSpan& s) {
        return s.text.empty() && !(interactive && s.spoiler_id != 0);
    });
    return blank ? lines.size() - 1 : lines.size();
}

// Besides building the element, this appends to ctx.texts, advances the drift and, for text with
// links or spoilers, takes a number from the text counter.
draw::Element render_block(MdLayoutCtx& ctx, const std::vector<MdSpan>& spans,
                           const MdTextOpts& opts) {
    const MdStyle& style = ctx.style;
    const bool interactive = style.interactive;
    std::string joined;
    std::vector<draw::TextRun> runs;
    std::vector<LinkRange> links;
    std::vector<SpoilerRange> spoilers;
    for (const MdSegment& seg : segments(spans, interactive)) {
        const MdSpan& span = *seg.span;
        // Offsets count bytes of the joined string, inserted padding included, so they can be
        // compared directly with the positions that the click and hover callbacks receive.
        const std::size_t start = joined.size();
        joined.append(seg.text);
        const std::size_t end = joined.size();
        draw::TextRun run(seg.text.size(), draw::kInterfaceFamily,
                          span.bold ? style.bold_weight : opts.weight, {});
        run.italic = span.italic || opts.italic;
        Rgb colour = opts.color;
        Rgb link_colour = kLinkBlue;
        if (!interactive) {
            if (span.link) colour = kLinkBlue;
        } else {
            // At rest: the hovers' live colours take over when painted.
            const Rgb blend = theme::kAccent;
            switch (span.accent) {
                case 1:
                    colour = theme::kText;
                    break;
                case 2:
                    colour = blend;
                    break;
                case 3:
                    // Fully transparent until the reveal tween raises the alpha.
                    colour = theme::kText.with_alpha(0.0f);
                    break;
                default:
                    break;
            }
            // The same 0.7 factors as in hover_colours, so a run looks alike at hover 0 with or
            // without live colours.
            if (span.strike) colour = colour.with_alpha(colour.a * 0.7f);
            link_colour = blend.with_alpha(span.strike ? 0.7f : 1.0f);
        }
        run.colour = colour.hsla();
        if (interactive) run.live = hover_colours(ctx, span);
        // Padding gets no underline or strike and belongs to no link range, so it cannot be
        // clicked.
        if (!seg.padding) {
            if (span.link) run.underline = draw::TextDecoration{1.0f, link_colour.hsla()};
            if (span.strike) run.strikethrough = draw::TextDecoration{1.0f, colour.hsla()};
            if (span.link) {
                // Pieces of one link that touch are merged: a plain part 0 to 2 and a bold part 2
                // to 4 become 0 to 4. Padding between them breaks the contact and starts a second
                // range with the same id.
                if (!links.empty() && links.back().link_id == span.link_id &&
                    links.back().end == start) {
                    links.back().end = end;
                } else {
                    links.push_back({start, end, span.link_id, *span.link});
                }
            }
        }
        // Unlike links, spoiler ranges take in their padding, so the cover reaches past the words.
        if (interactive && span.spoiler_id != 0) {
            if (!spoilers.empty() && spoilers.back().spoiler_id == span.spoiler_id &&
                spoilers.back().end == start) {
                spoilers.back().end = end;
            } else {
                spoilers.push_back({start, end, span.spoiler_id, span.strike});
            }
        }
        runs.push_back(std::move(run));
    }
    if (opts.gradient) {
        if (const auto it = ctx.gradients.find(ctx.block_index); it != ctx.gradients.end()) {
            std::vector<draw::TextHighlight> highlights;
            for (const auto& [range, colour] : it->second) {
                highlights.push_back({range.first, range.second, colour.hsla()});
            }
            runs = draw::apply_highlights(runs, highlights);
        }
    }
    if (joined.empty()) runs.clear();

    draw::Element text = draw::wrapped_text(joined, std::move(runs));
    // Fetched before the text element is moved away; the context and the spoiler covers both use
    // this layout later.
    const auto handle = text.node()->wrapped;
    const std::size_t index = ctx.texts.size();
    // The drift needs a line count before this text is laid out, so it uses the one recorded for
    // the same position earlier, or 1 if there is none.
    const std::uint32_t count = index < ctx.previous_counts.size() ? ctx.previous_counts[index] : 1;
    ctx.texts.push_back(handle);
    const auto [offset, bottom] = snap_baseline(ctx, count, opts.size, opts.line_height);

    draw::Element container = draw::div();
    container.flex_col()
        .font_family(draw::kInterfaceFamily)
        .text_size(opts.size)
        .line_height(opts.line_height)
        .font_weight(opts.weight)
        .text_colour(opts.color.hsla())
        .mb(bottom);
    draw::Element wrapper = draw::div();
    // The relative shift moves only the drawn text, while the bottom margin on the container moves
    // the blocks that follow.
    wrapper.relative().top(draw::px(offset));

    if (links.empty() && spoilers.empty()) {
        return container.child(wrapper.child(std::move(text)));
    }
    // Text without links or spoilers has returned by now, so the numbers in the ids count only
    // texts that react to the pointer.
    const std::uint32_t n = ctx.text_counter++;
    draw::TextInteraction interaction;
    for (const auto& l : links) interaction.click_ranges.emplace_back(l.start, l.end);
    interaction.on_click = [links, on_link = ctx.on_link](std::size_t down, std::size_t up,
                                                          draw::EventCx& cx) {
        for (const auto& l : links) {
            // Press and release must fall in the same range: for a link at 2 to 6, pressing on 3
            // and releasing on 7 opens nothing.
            if (l.start <= down && down < l.end && l.start <= up && up < l.end) {
                cx.stop_propagation();
                if (on_link && *on_link) (*on_link)(l.target);
            }
        }
    };
    std::shared_ptr<HoverData> hover;
    if (interactive) {
        hover = std::make_shared<HoverData>();
        std::set<std::uint32_t> link_ids;
        std::set<std::uint32_t> spoiler_ids;
        for (const auto& l : links) {
            hover->links.push_back({l.start, l.end, l.link_id});
            link_ids.insert(l.link_id);
        }
        for (const auto& s : spoilers) {
            hover->spoilers.push_back({s.start, s.end, s.spoiler_id});
            spoiler_ids.insert(s.spoiler_id);
        }
        for (const auto id : link_ids) {
            if (const auto it = ctx.link_hover.find(id); it != ctx.link_hover.end())
                hover->link_anims.emplace_back(id, it->second);
        }
        for (const auto id : spoiler_ids) {
            if (const auto it = ctx.spoiler_hover.find(id); it != ctx.spoiler_hover.end())
                hover->spoiler_anims.emplace_back(id, it->second);
        }
        interaction.on_hover = [hover](std::optional<std::size_t> byte, draw::EventCx&) {
            on_text_hover(*hover, byte);
        };
    }
    draw::Element interactive_text = draw::interactive_text(
        *ctx.window, numbered_id(ctx, "md-text", n), std::move(text), std::move(interaction));
    // Other styles stop here: their links can be clicked, but the paragraph needs neither an id
    // nor a hover listener.
    if (!interactive) return container.child(wrapper.child(std::move(interactive_text)));

    container.id(numbered_id(ctx, "md-para", n))
        .relative()
        .on_hover([hover](bool entered, draw::EventCx&) { on_para_hover(*hover, entered); });
    if (!spoilers.empty()) {
        // The covers darken as their spoilers are revealed, read when painted.
        struct Cover {
            SpoilerRange range;
            draw::AnimHandle reveal;
        };
        auto covers = std::make_shared<std::vector<Cover>>();
        for (const auto& s : spoilers)
            covers->push_back({s, hover_anim(ctx.spoiler_hover, s.spoiler_id)});
        const auto reveals = [covers](draw::Canvas& window) {
            std::vector<float> values;
            for (const auto& c : *covers) values.push_back(hover_value(c.reveal, window));
            return values;
        };
        draw::Element canvas = draw::paint_box(
            [covers, reveals, handle, size = opts.size](draw::PaintCx& cx, const QRectF&) {
                if (!cx.window()) return;
                const std::vector<float> values = reveals(*cx.window());
                std::vector<SpoilerCover> painted;
                for (std::size_t i = 0; i < covers->size(); ++i) {
                    const SpoilerRange& s = (*covers)[i].range;
                    // The cover goes from alpha 0.5 to 0.7 as the spoiler is revealed: halfway it
                    // is 0.6, or 0.42 when struck.
                    float alpha = 0.5f + (0.7f - 0.5f) * values[i];
                    if (s.strike) alpha *= 0.7f;
                    painted.push_back({s.start, s.end, theme::kBlack.with_alpha(alpha)});
                }
                paint_spoiler_covers(cx, painted, *handle, size);
            });
        // The key is the raw bytes of the reveal values, so it changes as soon as one tween moves.
        canvas.node()->live_paint_key = [reveals](draw::Canvas& window) {
            const std::vector<float> values = reveals(window);
            return std::string(reinterpret_cast<const char*>(values.data()),
                               values.size() * sizeof(float));
        };
        canvas.absolute().top(draw::px(0)).left(draw::px(0)).w(draw::pct(100)).h(draw::pct(100));
        // Added before the text wrapper, so the covers lie beneath the glyphs.
        container.child(std::move(canvas));
    }
    return container.child(wrapper.child(std::move(interactive_text)));
}

// Paints one box per cover and visual row. Without a shaped text there are no positions to work
// from, so nothing is drawn.
void paint_spoiler_covers(draw::PaintCx& cx, const std::vector<SpoilerCover>& covers,
                          const draw::TextLayout& text, float font_size) {
    const draw::ShapedText* shaped = text.shaped();
    if (!shaped) return;
    const int a = round_i(0.97f * font_size);
    const int b = round_i(0.305f * font_size);
    // Two pixels above the rounded ascent and two below the rounded descent: at size 16 that is 16
    // + 5 + 4 = 25.
    const float height = static_cast<float>(a + b + 4);
    const float lh = text.line_height();
    double line_top = text.origin().y();
    for (std::size_t i = 0; i < shaped->lines().size(); ++i) {
        const auto& line = shaped->lines()[i];
        const auto& wraps = text.wrap_points()[i];
        const std::size_t len = line.end - line.start;
        const float voffset =
            line.ascent + (lh - (line.ascent + line.descent)) / 2.0f - static_cast<float>(a + 2);
        // Wrap points lie between rows, so two of them make three rows; the last row ends at the
        // line's length.
        for (std::size_t r = 0; r <= wraps.size(); ++r) {
            const std::size_t row_start = r == 0 ? 0 : wraps[r - 1];
            const std::size_t row_end = r < wraps.size() ? wraps[r] : len;
            const double row_top = line_top + static_cast<double>(r) * lh;
            for (const auto& cover : covers) {
                // Cover offsets count from the start of the whole text, row offsets from the start
                // of the line. This test also keeps the unsigned subtraction for `to` from
                // wrapping around.
                if (cover.end <= line.start || cover.start > line.end) continue;
                const std::size_t from =
                    std::max(cover.start > line.start ? cover.start - line.start : 0, row_start);
                const std::size_t to =
                    std::min(std::min(cover.end, line.end) - line.start, row_end);
                // The cover does not reach this row.
                if (to <= from) continue;
                const float x0 = shaped->x_in_line(i, from);
                const float x1 = shaped->x_in_line(i, to);
                // Only the true ends of a spoiler are rounded. A cover from 4 to 20 wrapped at 10
                // has round left corners on its first row, round right corners on its second, and
                // square edges at the break.
                const float left =
                    cover.start >= line.start && from == cover.start - line.start ? 3.0f : 0.0f;
                const float right =
                    to == std::min(cover.end, line.end) - line.start && cover.end <= line.end
                        ? 3.0f
                        : 0.0f;
                // x_in_line measures along the unwrapped line, so the row's own start is
                // subtracted to bring a wrapped row back to the left edge.
                const QRectF box(x0 + text.origin().x() - shaped->x_in_line(i, row_start),
                                 row_top + voffset, x1 - x0, height);
                cx.paint_quad({box, draw::Corners{left, right, right, left}, cover.colour.hsla()});
            }
        }
        line_top += static_cast<double>(wraps.size() + 1) * lh;
    }
}

// Derives the bullet from the same rounded metrics as snap_baseline. Integer division truncates,
// so the order of the operations matters: size 16 and line height 24 give a 16, b 5, c 1, m 10, s
// 5, w 17 and t 1 + 18 / 2 = 10.
BulletGeometry bullet_geometry(float size, float line_height) {
    BulletGeometry g;
    g.a = round_i(0.97f * size);
    g.b = round_i(0.305f * size);
    g.c = static_cast<int>(std::floor((line_height - static_cast<float>(g.a + g.b)) / 2.0f));
    g.m = (2 * g.a) / 3;
    g.s = (g.m + 1) / 2;
    g.w = g.m + 7;
    g.t = g.c + (3 * (g.a - g.m)) / 2;
    return g;
}

void paint_bullet(draw::PaintCx& cx, const QRectF& bounds, int w, int t, float drift_gap, int s,
                  Rgb colour, BulletKind kind) {
    // The bullet is painted w pixels left of the bounds, in the indent the list leaves there.
    const float x = std::round(static_cast<float>(bounds.x())) - static_cast<float>(w);
    // The drift gap is taken off before rounding, as the text's own offset does, so that bullet
    // and first line move together.
    const float y = std::round(static_cast<float>(bounds.y()) + static_cast<float>(t) - drift_gap);
    const float size = static_cast<float>(s);
    switch (kind) {
        case BulletKind::Disc:
            cx.paint_quad(
                {QRectF(x, y, size, size), draw::Corners::all(size / 2.0f), colour.hsla()});
            break;
        case BulletKind::Ring:
            // Half a pixel is added on each side: a bullet of size 5 gets a ring 6 wide, still
            // centred on the same point.
            cx.paint_quad({QRectF(x - 0.5, y - 0.5, size + 1.0f, size + 1.0f),
                           draw::Corners::all((size + 1.0f) / 2.0f), draw::kTransparent, 1.0f,
                           colour.hsla()});
            break;
        case BulletKind::Square:
            cx.paint_quad({QRectF(x, y, size, size), draw::Corners{}, colour.hsla()});
            break;
    }
}

// Calls itself for child items with the same context, so drift and text numbers run on through the
// nesting. Each level adds its own indent, so a list at depth 2 stands three indents in.
draw::Element render_list(MdLayoutCtx& ctx, const std::vector<MdListItem>& items,
                          std::size_t depth) {
    const MdStyle& style = ctx.style;
    const float f = style.body_size;
    const float l = f * style.body_line_factor;
    const BulletGeometry g = bullet_geometry(f, l);
    // Interactive styles use discs at every depth; others go from disc to ring at depth 1 and to
    // square from depth 2 on.
    BulletKind kind = BulletKind::Square;
    if (style.interactive || depth == 0) {
        kind = BulletKind::Disc;
    } else if (depth == 1) {
        kind = BulletKind::Ring;
    }
    draw::Element list = draw::div();
    list.flex_col().padding({0.0f, 0.0f, 0.0f, style.list_indent});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MdListItem& item = items[i];
        draw::Element column = draw::div();
        column.flex_col();
        if (i > 0) column.mt(style.list_item_gap);
        draw::Element row = draw::div();
        row.flex_col().relative();
        // Has to be read before the item's text is rendered, because that advances the drift and
        // the bullet belongs to the first line.
        const float gap = ctx.drift - ctx.snapped_drift;
        draw::Element bullet = draw::paint_box(
            [g, gap, colour = style.body_color, kind](draw::PaintCx& cx, const QRectF& bounds) {
                paint_bullet(cx, bounds, g.w, g.t, gap, g.s, colour, kind);
            });
        bullet.absolute().top(draw::px(0)).left(draw::px(0)).w(draw::pct(100)).h(draw::pct(100));
        row.child(std::move(bullet));
        const bool visible = std::any_of(item.runs.begin(), item.runs.end(), [&](const MdSpan& s) {
            return !s.text.empty() || (style.interactive && s.spoiler_id != 0);
        });
        if (visible) {
            row.child(render_block(ctx, item.runs, {style.body_color, f, l, 500.0f, false, false}));
        } else {
            // An item with nothing to show still takes one line, so its bullet has a row and the
            // drift advances as for one line of text.
            const float bottom = snap_baseline(ctx, 1, f, l).second;
            draw::Element empty = draw::div();
            empty.h(draw::px(l)).mb(bottom);
            row.child(std::move(empty));
        }
        column.child(std::move(row));
        if (!item.children.empty()) {
            // Built after the item's own text, so the drift continues in reading order.
            draw::Element nested = render_list(ctx, item.children, depth + 1);
            nested.mt(style.list_item_gap);
            column.child(std::move(nested));
        }
        list.child(std::move(column));
    }
    return list;
}

}  // namespace zm_ui::views::markdown

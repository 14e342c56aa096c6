/*
 * Shapes text once per newline-separated line, then wraps, hit-tests and paints it from that one
 * shaping. A wrap is a list of byte offsets at which new rows start, so a change of width needs no
 * new shaping. ShapedText owns the glyph layouts and a small cache of wraps; TextLayout adds the
 * runs, the placement and the live colours. Its set call comes first, and live colours are
 * resolved before painting if they are to show. Runs are measured in bytes of the whole text,
 * while boundaries and wraps count from the start of their line.
 */
#include "zm_ui/draw/rich_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "draw/paragraph.h"
#include "draw/utf16.h"
#include "zm_ui/draw/text.h"

namespace zm_ui::draw {

// Splits the runs so that each piece has a single colour, leaving the total length as it was. One
// run of 10 bytes with a highlight over 3..6 is cut at 3, 6 and 10, giving pieces of 3, 3 and 4.
std::vector<TextRun> apply_highlights(std::span<const TextRun> runs,
                                      std::span<const TextHighlight> highlights) {
    // Cut points: run ends and highlight ends.
    std::vector<std::size_t> cuts;
    std::size_t total = 0;
    for (const auto& run : runs) {
        total += run.len;
        cuts.push_back(total);
    }
    for (const auto& h : highlights) {
        // Offsets at or past the end are dropped: the total is a cut already, so a highlight that
        // reaches too far stops there.
        if (h.start < total) cuts.push_back(h.start);
        if (h.end < total) cuts.push_back(h.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<TextRun> out;
    std::size_t at = 0;
    std::size_t run_index = 0;
    // Without runs there are no cuts either, so the loop below does not index the empty span.
    std::size_t run_end = runs.empty() ? 0 : runs[0].len;
    for (const std::size_t cut : cuts) {
        // Skips a cut at 0, from a highlight at the very start or an empty run, which would make
        // an empty piece.
        if (cut <= at) continue;
        while (run_index + 1 < runs.size() && at >= run_end) run_end += runs[++run_index].len;
        TextRun piece = runs[run_index];
        piece.len = cut - at;
        std::optional<Hsla> highlight;
        for (const auto& h : highlights) {
            // The cuts include the highlight ends, so a piece is either wholly inside a highlight
            // or wholly outside it. Where highlights overlap, the last in the list wins.
            if (h.start <= at && cut <= h.end) highlight = h.colour;
        }
        if (highlight) {
            piece.colour = *highlight;
            // The live colours still set the lines; the glyphs keep the highlight.
            if (piece.live) {
                // The new callback shares ownership of the old one and runs it first, then puts
                // the highlight colour back over whatever it set.
                piece.live = std::make_shared<const LiveRunColours>(
                    [inner = piece.live, colour = *highlight](Canvas& window, TextRun& run) {
                        if (*inner) (*inner)(window, run);
                        run.colour = colour;
                    });
            }
        }
        out.push_back(std::move(piece));
        at = cut;
    }
    return out;
}

// The shaping of one line. The UTF-16 text carries a map from byte offsets, because Qt counts in
// UTF-16 units and the rest of this code in bytes.
struct ShapedText::Shaped {
    Utf16Text utf16;
    std::vector<std::size_t> boundaries;  // in line offsets
    QTextLayout layout;
};

// First splits the text, leaving the newlines out: "ab\ncd" gives 0..2 and 3..5, and an empty text
// gives one empty line. Then shapes each line, so that shaped_ and lines_ share their indices.
ShapedText::ShapedText(std::string_view utf8, std::span<const TextRun> runs, float size_px)
    : bytes_(utf8), size_(size_px) {
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = bytes_.find('\n', start);
        const std::size_t end = nl == std::string::npos ? bytes_.size() : nl;
        lines_.push_back({start, end});
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    std::size_t run_start = 0;
    std::size_t run_index = 0;
    for (auto& line : lines_) {
        auto shaped = std::make_unique<Shaped>();
        const std::string_view text =
            std::string_view(bytes_).substr(line.start, line.end - line.start);
        shaped->utf16 = to_utf16(text);
        shaped->boundaries = shaped->utf16.boundaries;
        shaped->layout.setText(shaped->utf16.text);
        QList<QTextLayout::FormatRange> formats;
        // The runs over this line, each split where the interface font lacks
        // characters.
        while (run_index < runs.size() && run_start + runs[run_index].len <= line.start) {
            // Runs that end at or before this line are passed for good, which saves scanning from
            // the first run for each line.
            run_start += runs[run_index].len;
            ++run_index;
        }
        // A copy walks over this line, because a run may reach into the next one and must still be
        // found there.
        std::size_t rs = run_start;
        for (std::size_t ri = run_index; ri < runs.size() && rs < line.end; ++ri) {
            const TextRun& run = runs[ri];
            const std::size_t from = std::max(rs, line.start);
            const std::size_t to = std::min(rs + run.len, line.end);
            rs += run.len;
            if (to <= from) continue;
            std::size_t at = from;
            for (const auto& part : font_runs(std::string_view(bytes_).substr(from, to - from),
                                              run.weight, run.colour)) {
                // Characters the interface font covers keep the run's own family, which may be a
                // different one; the rest go to the system font.
                const std::string& family =
                    part.family == kSystemUiFamily ? part.family : run.family;
                QFont font = make_font(family, size_px, run.weight);
                font.setItalic(run.italic);
                QTextLayout::FormatRange range;
                // Both ends go through the byte map: "é" is two bytes but one unit, so byte
                // lengths would push later formats too far right.
                range.start = shaped->utf16.unit_at_byte[at - line.start];
                range.length = shaped->utf16.unit_at_byte[at + part.len - line.start] - range.start;
                range.format.setFont(font);
                formats.append(range);
                at += part.len;
            }
        }
        // The layout's own font matters even where formats cover the text: an empty line has no
        // formats and takes its height from this font below.
        if (!runs.empty()) {
            QFont font = make_font(runs.front().family, size_px, runs.front().weight);
            font.setItalic(runs.front().italic);
            shaped->layout.setFont(font);
        } else {
            shaped->layout.setFont(make_font(kInterfaceFamily, size_px, 400.0f));
        }
        shaped->layout.setFormats(formats);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        shaped->layout.setTextOption(option);
        // Qt otherwise drops most layout data after endLayout, while positions and glyph runs are
        // read again for each wrap and paint.
        shaped->layout.setCacheEnabled(true);
        shaped->layout.beginLayout();
        QTextLine tl = shaped->layout.createLine();
        if (tl.isValid()) tl.setLineWidth(1.0e6);
        shaped->layout.endLayout();
        if (tl.isValid()) {
            // The natural width is that of the text itself; the line's set width would be the huge
            // one given above.
            line.width = static_cast<float>(tl.naturalTextWidth());
            line.ascent = static_cast<float>(tl.ascent());
            line.descent = static_cast<float>(tl.descent());
        }
        // A line without height of its own still needs an ascent and descent, since painting
        // centres by them.
        if (line.ascent + line.descent <= 0.0f) {
            const QFontMetricsF metrics(shaped->layout.font());
            line.ascent = static_cast<float>(metrics.ascent());
            line.descent = static_cast<float>(metrics.descent());
        }
        shaped_.push_back(std::move(shaped));
    }
}

ShapedText::~ShapedText() = default;

// Position within the unwrapped line; a row's own x is the difference from the position of its
// first byte. An offset past the end is taken as the last one in the map.
float ShapedText::x_in_line(std::size_t line, std::size_t byte) const {
    const Shaped& s = *shaped_[line];
    byte = std::min(byte, s.utf16.unit_at_byte.size() - 1);
    const QTextLine tl = s.layout.lineAt(0);
    if (!tl.isValid()) return 0.0f;
    return static_cast<float>(tl.cursorToX(s.utf16.unit_at_byte[byte]));
}

const std::vector<std::size_t>& ShapedText::boundaries(std::size_t line) const {
    return shaped_[line]->boundaries;
}

// Draws the half-open byte range from..to of one line. The origin is where the unwrapped line
// would begin, with y on the baseline, so a later row is drawn by moving the origin left.
void ShapedText::draw_range(QPainter& painter, std::size_t line, std::size_t from, std::size_t to,
                            QPointF origin, const Hsla& colour) const {
    if (to <= from || colour.a <= 0.0f) return;
    const Shaped& s = *shaped_[line];
    const QTextLine tl = s.layout.lineAt(0);
    if (!tl.isValid()) return;
    const int u0 = s.utf16.unit_at_byte[std::min(from, s.utf16.unit_at_byte.size() - 1)];
    const int u1 = s.utf16.unit_at_byte[std::min(to, s.utf16.unit_at_byte.size() - 1)];
    // Offsets that map to the same unit select no glyphs.
    if (u1 <= u0) return;
    // The glyph runs' positions are on the line's baseline, relative to the
    // layout's origin.
    const QPointF shift = origin - QPointF(0.0, tl.ascent());
    QColor pen = colour.to_qcolor();
    const qreal alpha = pen.alphaF();
    // The alpha moves from the pen to the painter's opacity, so it is applied once: 0.5 left in
    // both would come out as 0.25.
    pen.setAlphaF(1.0f);
    painter.save();
    // Colour glyphs ignore the pen: fade them with the painter instead.
    painter.setOpacity(painter.opacity() * alpha);
    painter.setPen(pen);
    for (const QGlyphRun& run : s.layout.glyphRuns(u0, u1 - u0)) {
        painter.drawGlyphRun(shift, run);
    }
    painter.restore();
}

namespace {

bool is_space_byte(char c) {
    return c == ' ' || c == '\t';
}

// The end check makes a hyphen at the end of a line no break point. Lead byte 0xC2, which covers
// U+0080 to U+00BF, is not counted; higher lead bytes are accepted without decoding.
bool ascii_or_wide_letter(std::string_view s, std::size_t at, std::size_t end) {
    if (at >= end) return false;
    const auto c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return std::isalpha(c) != 0;
    // A multi-byte character: letters of the scripts the posts use.
    return c >= 0xC3;
}

}  // namespace

// Returns where the second and later rows start, so an empty result means one row. The rows cover
// the line without gaps: if "aa bb cc" has room for "aa bb", the result is 6 and the space at 5
// stays with the first row.
std::vector<std::size_t> wrap_points(const ShapedText& text, std::size_t line, float width) {
    std::vector<std::size_t> out;
    const auto& l = text.lines()[line];
    // Written as a negation so that a NaN width, like zero or less, means no wrapping.
    if (!(width > 0.0f) || l.width <= width + 0.5f) return out;
    const std::string_view s = std::string_view(text.utf8()).substr(l.start, l.end - l.start);
    const auto& cuts = text.boundaries(line);
    // Break opportunities: (end of a row broken here, start of the next row).
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    // Stops one short of the last cut, so that cuts[k + 1] can be read for the character after a
    // hyphen.
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const std::size_t i = cuts[k];
        if (is_space_byte(s[i]) && i > 0 && !is_space_byte(s[i - 1])) {
            std::size_t j = i;
            while (j < s.size() && is_space_byte(s[j])) ++j;
            // Spaces that run to the end of the line open no new row.
            if (j < s.size()) candidates.emplace_back(i, j);
        } else if (s[i] == '-' && k > 0 && ascii_or_wide_letter(s, cuts[k - 1], i) &&
                   ascii_or_wide_letter(s, cuts[k + 1], s.size())) {
            candidates.emplace_back(i + 1, i + 1);
        }
    }
    candidates.emplace_back(s.size(), s.size());
    const auto fits = [&](std::size_t from, std::size_t to) {
        return text.x_in_line(line, to) - text.x_in_line(line, from) <= width + 0.515625f;
    };
    std::size_t start = 0;
    std::optional<std::pair<std::size_t, std::size_t>> previous;
    for (const auto& cand : candidates) {
        if (cand.first <= start) continue;
        // The row ends at the last break that still fitted. The check against start keeps the
        // offsets rising.
        if (previous && previous->second > start && !fits(start, cand.first)) {
            start = previous->second;
            out.push_back(start);
        }
        // A word wider than the row is cut between characters, at least one
        // character a row.
        while (!fits(start, cand.first)) {
            // The first cut past start is taken without measuring, so the loop moves on even when
            // one character is too wide. Ten characters of width 10 in a row of 35 are cut at 3, 6
            // and 9.
            auto at = std::upper_bound(cuts.begin(), cuts.end(), start);
            if (at == cuts.end() || *at >= cand.first) break;
            std::size_t cut = *at;
            for (++at; at != cuts.end() && *at < cand.first && fits(start, *at); ++at) cut = *at;
            start = cut;
            out.push_back(start);
        }
        previous = cand;
    }
    return out;
}

// Wraps are kept most recently used first, and a width must match exactly to be found. The result
// is shared, so a caller's copy outlives its removal from the list.
std::shared_ptr<const ShapedText::Wraps> ShapedText::wraps_at(float width) const {
    // A text is laid out at its measured width and its placed width, and a
    // window being resized passes through a few more.
    constexpr std::size_t kKeptWidths = 4;
    const auto kept = std::find_if(wraps_.begin(), wraps_.end(),
                                   [width](const auto& entry) { return entry.first == width; });
    if (kept != wraps_.end()) {
        // Brings the match to the front and keeps the order of the others, so the entry at the
        // back is the one unused for longest.
        std::rotate(wraps_.begin(), kept, std::next(kept));
        return wraps_.front().second;
    }
    auto wraps = std::make_shared<Wraps>();
    wraps->reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        wraps->push_back(draw::wrap_points(*this, i, width));
    }
    // Counts the wraps really computed; a width found in the list returns before this.
    ++wrap_runs_;
    if (wraps_.size() == kKeptWidths) wraps_.pop_back();
    wraps_.insert(wraps_.begin(), {width, wraps});
    return wraps;
}

std::size_t visual_line_count(const ShapedText& text, float width) {
    std::size_t rows = 0;
    // A line has one row more than it has breaks, so an empty line still counts as a row.
    for (const auto& w : *text.wraps_at(width)) rows += w.size() + 1;
    return rows;
}

void TextLayout::set(std::shared_ptr<const ShapedText> shaped, std::vector<TextRun> runs,
                     float width, float line_height, QPointF origin) {
    // Compared before the members are overwritten. Texts are compared by pointer, so an equal text
    // shaped anew is wrapped again. The pointer must not be null when a wrap is due.
    const bool rewrap = shaped != shaped_ || width != width_;
    shaped_ = std::move(shaped);
    // Resolved colours survive a call with equal runs, which lets resolve_live_colours report no
    // change for them.
    if (runs != runs_) painted_runs_.clear();
    runs_ = std::move(runs);
    live_ = std::any_of(runs_.begin(), runs_.end(), [](const TextRun& r) { return r.live; });
    if (!live_) painted_runs_.clear();
    width_ = width;
    line_height_ = line_height;
    origin_ = origin;
    if (rewrap) wraps_ = shaped_->wraps_at(width);
}

// Returns true when the resolved runs differ from those of the last call, which includes the first
// call after new live runs are set.
bool TextLayout::resolve_live_colours(Canvas& window) {
    if (!live_) return false;
    // Starts from the runs as set, not from the last result, so a callback does not build on its
    // own earlier changes.
    std::vector<TextRun> painted = runs_;
    for (TextRun& run : painted) {
        if (run.live && *run.live) (*run.live)(window, run);
    }
    if (painted == painted_runs_) return false;
    painted_runs_ = std::move(painted);
    return true;
}

// Needs a wrap, so set must have been called before.
std::size_t TextLayout::visual_lines() const {
    std::size_t rows = 0;
    for (const auto& w : *wraps_) rows += w.size() + 1;
    return rows;
}

// Finds the character under a point and returns its byte offset in the whole text. Points above,
// left of, below or past the end of a row give nothing.
std::optional<std::size_t> TextLayout::byte_at(QPointF point) const {
    if (!shaped_) return std::nullopt;
    const double y = point.y() - origin_.y();
    const double x = point.x() - origin_.x();
    if (y < 0.0 || x < 0.0 || line_height_ <= 0.0f) return std::nullopt;
    // Counts rows over the whole text, then takes off those of each earlier line. With rows 20
    // high, y 45 is row 2; if the first line has two rows, that is row 0 of the second line.
    auto row = static_cast<std::size_t>(y / line_height_);
    const auto& wraps = *wraps_;
    for (std::size_t i = 0; i < wraps.size(); ++i) {
        const std::size_t rows = wraps[i].size() + 1;
        if (row >= rows) {
            row -= rows;
            continue;
        }
        const auto& line = shaped_->lines()[i];
        const std::size_t from = row == 0 ? 0 : wraps[i][row - 1];
        const std::size_t to = row < wraps[i].size() ? wraps[i][row] : line.end - line.start;
        // Moves the point into the unwrapped line's coordinates, where the character positions are
        // measured.
        const float target = static_cast<float>(x) + shaped_->x_in_line(i, from);
        const auto& cuts = shaped_->boundaries(i);
        auto it = std::lower_bound(cuts.begin(), cuts.end(), from);
        for (; it != cuts.end() && std::next(it) != cuts.end() && *it < to; ++it) {
            const float x0 = shaped_->x_in_line(i, *it);
            const float x1 = shaped_->x_in_line(i, *std::next(it));
            // A right-to-left character has its second edge to the left of its first, hence the
            // min and max.
            if (target >= std::min(x0, x1) && target < std::max(x0, x1)) return line.start + *it;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void TextLayout::paint(QPainter& painter) const {
    if (!shaped_) return;
    double top = origin_.y();
    // These two mark the first run that can still touch the current line and move forward from
    // line to line.
    std::size_t run_index = 0;
    std::size_t run_start = 0;
    const auto& wraps = *wraps_;
    // Until live colours have been resolved, the runs are painted with the colours they were set
    // with.
    const std::vector<TextRun>& runs = live_ && !painted_runs_.empty() ? painted_runs_ : runs_;
    for (std::size_t i = 0; i < wraps.size(); ++i) {
        const auto& line = shaped_->lines()[i];
        // Spreads the spare height evenly: a row of 24 with ascent and descent adding up to 18
        // starts its text 3 lower. The value is negative when the row is lower than the text.
        const float centre = (line_height_ - (line.ascent + line.descent)) / 2.0f;
        // Underlines and strikes take their height from the interface font at normal weight, so
        // they stay level across runs of other fonts.
        const QFontMetricsF metrics(make_font(kInterfaceFamily, shaped_->size(), 400.0f));
        const double underline_y = std::max(1.0, metrics.underlinePos());
        const double strike_y = metrics.strikeOutPos();
        const std::size_t len = line.end - line.start;
        for (std::size_t r = 0; r <= wraps[i].size(); ++r) {
            const std::size_t from = r == 0 ? 0 : wraps[i][r - 1];
            const std::size_t to = r < wraps[i].size() ? wraps[i][r] : len;
            const double baseline = top + centre + line.ascent;
            const float row_x = shaped_->x_in_line(i, from);
            // Shifts the unwrapped line left by the row's start, so the row's first character
            // lands at the layout's left edge.
            const QPointF origin(origin_.x() - row_x, baseline);
            // Each row searches again from the line's first run, because one run may cover several
            // rows.
            std::size_t rs = run_start;
            for (std::size_t ri = run_index; ri < runs.size() && rs < line.start + to; ++ri) {
                const TextRun& run = runs[ri];
                const std::size_t a = std::max(rs, line.start + from);
                const std::size_t b = std::min(rs + run.len, line.start + to);
                rs += run.len;
                // Also passes over runs that end before this row, and empty ones.
                if (b <= a) continue;
                shaped_->draw_range(painter, i, a - line.start, b - line.start, origin, run.colour);
                const double x0 = origin.x() + shaped_->x_in_line(i, a - line.start);
                const double x1 = origin.x() + shaped_->x_in_line(i, b - line.start);
                // Drawn as filled rectangles over the glyphs, with their own colour, so a line can
                // show even under transparent text.
                const auto decorate = [&](const TextDecoration& d, double y) {
                    if (d.colour.a <= 0.0f || d.thickness <= 0.0f) return;
                    painter.fillRect(QRectF(x0, y, x1 - x0, d.thickness), d.colour.to_qcolor());
                };
                if (run.underline) decorate(*run.underline, baseline + underline_y - 0.5);
                if (run.strikethrough) {
                    decorate(*run.strikethrough,
                             baseline - strike_y - run.strikethrough->thickness / 2.0);
                }
            }
            top += line_height_;
        }
        // Runs wholly before the next line are done with.
        while (run_index < runs.size() && run_start + runs[run_index].len <= line.end + 1 &&
               run_start + runs[run_index].len <= shaped_->utf8().size()) {
            // A run that takes in the newline too is kept; the next line finds no bytes of it and
            // steps over it.
            if (run_start + runs[run_index].len > line.end) break;
            run_start += runs[run_index].len;
            ++run_index;
        }
    }
}

// Attaches an empty layout. Until it is set, painting it draws nothing and byte_at finds no
// character.
Element wrapped_text(std::string content, std::vector<TextRun> runs) {
    Element e = styled_text(std::move(content), std::move(runs));
    e.node()->wrapped = std::make_shared<TextLayout>();
    return e;
}

}  // namespace zm_ui::draw

#pragma once

#include <QPointF>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zm_ui/draw/element.h"
#include "zm_ui/draw/events.h"

class QPainter;

namespace zm_ui::draw {

class Canvas;

// A colour laid over a text's runs between two byte offsets.
struct TextHighlight {
    std::size_t start = 0;
    std::size_t end = 0;
    Hsla colour;
    friend bool operator==(const TextHighlight&, const TextHighlight&) = default;
};

// The runs split at the highlights' ends, the covered bytes taking the
// highlight's colour (a later highlight over an earlier one, and over the
// glyph colour the run's live colours set); fonts and decorations stay those
// of the run.
std::vector<TextRun> apply_highlights(std::span<const TextRun> runs,
                                      std::span<const TextHighlight> highlights);

// A text's hard lines (split at "\n"), each shaped once as one unwrapped line
// with the fonts of its runs. Characters the interface font lacks (emoji, …)
// are set in the system font, inside the same runs.
class ShapedText {
  public:
    struct Line {
        std::size_t start = 0;  // byte offsets in the text
        std::size_t end = 0;
        float ascent = 0.0f;
        float descent = 0.0f;
        float width = 0.0f;
    };

    ShapedText(std::string_view utf8, std::span<const TextRun> runs, float size_px);
    ~ShapedText();
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;

    const std::string& utf8() const { return bytes_; }
    float size() const { return size_; }
    const std::vector<Line>& lines() const { return lines_; }
    // Distance from a hard line's start to the caret before `byte` (an
    // offset in that line, clamped; inside a character: its start).
    float x_in_line(std::size_t line, std::size_t byte) const;
    // Offsets in the line where its characters start, and its end.
    const std::vector<std::size_t>& boundaries(std::size_t line) const;
    // Draws the glyphs of bytes [from, to) of a hard line in one colour, the
    // line's start at `origin` on its baseline.
    void draw_range(QPainter& painter, std::size_t line, std::size_t from, std::size_t to,
                    QPointF origin, const Hsla& colour) const;

    // Per hard line, its wrap points at `width` (see wrap_points). Kept for
    // the last few widths asked: laying out an unchanged text again does not
    // break its lines again.
    using Wraps = std::vector<std::vector<std::size_t>>;
    std::shared_ptr<const Wraps> wraps_at(float width) const;
    // How many times the lines were broken (not found among the kept widths).
    std::uint64_t wrap_runs() const { return wrap_runs_; }

  private:
    struct Shaped;
    std::string bytes_;
    float size_;
    std::vector<Line> lines_;
    std::vector<std::unique_ptr<Shaped>> shaped_;
    // Most recent first; only ever touched on the interface thread.
    mutable std::vector<std::pair<float, std::shared_ptr<const Wraps>>> wraps_;
    mutable std::uint64_t wrap_runs_ = 0;
};

// Offsets in a hard line where its second and later rows start at `width`:
// rows break after spaces and after a hyphen between letters; a word wider
// than the width is cut between characters.
std::vector<std::size_t> wrap_points(const ShapedText& text, std::size_t line, float width);
// Rows of the whole text at `width`.
std::size_t visual_line_count(const ShapedText& text, float width);

// A wrapped text as one frame laid it out: its rows at the width its box got
// and its place in the window. Elements and paint callbacks keep this handle
// to measure, hit-test and paint beside the text.
class TextLayout {
  public:
    void set(std::shared_ptr<const ShapedText> shaped, std::vector<TextRun> runs, float width,
             float line_height, QPointF origin);

    // Follows its box when a relative offset moves it after the layout.
    void move_by(QPointF delta) { origin_ += delta; }

    bool laid_out() const { return shaped_ != nullptr; }
    const ShapedText* shaped() const { return shaped_.get(); }
    const std::vector<TextRun>& runs() const { return runs_; }
    float width() const { return width_; }
    float line_height() const { return line_height_; }
    QPointF origin() const { return origin_; }
    // Per hard line: where its second and later rows start (line offsets).
    const std::vector<std::vector<std::size_t>>& wrap_points() const { return *wraps_; }
    std::size_t visual_lines() const;
    // The byte of the character under a window point, if any.
    std::optional<std::size_t> byte_at(QPointF point) const;
    // Whether a run has live colours.
    bool has_live_colours() const { return live_; }
    // Settles the live colours for the frame being painted; true when they
    // differ from those of the last frame.
    bool resolve_live_colours(Canvas& window);
    // The rows, colours and decorations of the runs at the origin.
    void paint(QPainter& painter) const;

  private:
    std::shared_ptr<const ShapedText> shaped_;
    std::vector<TextRun> runs_;
    bool live_ = false;
    // With live colours: the runs as the frame paints them.
    std::vector<TextRun> painted_runs_;
    float width_ = 0.0f;
    float line_height_ = 0.0f;
    QPointF origin_;
    std::shared_ptr<const ShapedText::Wraps> wraps_ = std::make_shared<const ShapedText::Wraps>();
};

// A text of runs (sized by the inherited text style) whose rows wrap at the
// width its box gets; its height follows that width.
Element wrapped_text(std::string content, std::vector<TextRun> runs);

// Clicks and pointer moves over a wrapped text, by byte offset.
struct TextInteraction {
    // Byte ranges that take clicks (start included, end excluded).
    std::vector<std::pair<std::size_t, std::size_t>> click_ranges;
    // A press inside a click range and a release over the text: the bytes
    // under the press and under the release.
    std::function<void(std::size_t down, std::size_t up, EventCx&)> on_click;
    // The byte under the pointer, or none (between characters, off the text).
    std::function<void(std::optional<std::size_t> byte, EventCx&)> on_hover;
};

// Makes a wrapped text interactive under `id` (which keeps the pressed byte
// between frames).
Element interactive_text(Canvas& window, std::string id, Element text, TextInteraction interaction);

}  // namespace zm_ui::draw

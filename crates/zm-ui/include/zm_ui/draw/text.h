#pragma once

#include <QFont>
#include <QPainter>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zm_ui/draw/element.h"

class QTextLayout;

namespace zm_ui::draw {

// A font of the family at a pixel size (whole pixels) and CSS weight. Hinting
// is off so that widths do not depend on the scale factor.
QFont make_font(const std::string& family, float size_px, float weight);

// One line of UTF-8 text shaped with its font runs, never wrapped.
class ShapedLine {
  public:
    ShapedLine(std::string_view utf8, std::span<const TextRun> runs, float size_px);
    ~ShapedLine();
    ShapedLine(const ShapedLine&) = delete;
    ShapedLine& operator=(const ShapedLine&) = delete;

    float width() const { return width_; }
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }
    std::size_t byte_len() const { return bytes_.size(); }
    // Distance from the line's start to the caret before `byte` (clamped to
    // the text; a byte inside a character counts as that character's start).
    float x_for_byte(std::size_t byte) const;
    // The byte offsets where characters start, and the end.
    const std::vector<std::size_t>& boundaries() const { return boundaries_; }

    // Draws with the top of a line box of `line_height` at `top_left`; the
    // glyphs sit centred in it.
    void draw(QPainter& painter, QPointF top_left, float line_height) const;

    const std::string& utf8() const { return bytes_; }
    const std::vector<TextRun>& runs() const { return runs_; }
    float size() const { return size_; }

  private:
    std::string bytes_;
    std::vector<TextRun> runs_;
    float size_;
    std::vector<int> unit_at_byte_;  // UTF-16 index for each byte offset (and the end)
    std::vector<std::size_t> boundaries_;
    std::unique_ptr<QTextLayout> layout_;
    float width_ = 0.0f;
    float ascent_ = 0.0f;
    float descent_ = 0.0f;
};

// A line cut to fit `width` with `ellipsis` appended (the ellipsis in the
// style of the run where the cut falls); the line itself when it fits.
std::shared_ptr<const ShapedLine> elide(const std::shared_ptr<const ShapedLine>& line, float width,
                                        const std::string& ellipsis);

class ShapedText;

// Shaped lines and texts kept while they are used in consecutive frames.
class TextSystem {
  public:
    TextSystem();
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    std::shared_ptr<const ShapedLine> shape(std::string_view utf8, std::span<const TextRun> runs,
                                            float size_px);
    // A wrappable text shaped by the fonts of its runs alone: colours and
    // decorations are applied when it is painted, so a run that only changes
    // colour reuses the shaping.
    std::shared_ptr<const ShapedText> shape_text(std::string_view utf8,
                                                 std::span<const TextRun> runs, float size_px);
    // Drops lines and texts not used since the previous call and held by no
    // layout.
    void end_frame();
    std::size_t size() const { return lines_.size() + texts_.size(); }
    // How many times text was shaped (not found among the kept ones).
    std::uint64_t shaped() const { return shaped_; }

  private:
    struct Entry {
        std::shared_ptr<const ShapedLine> line;
        bool used = true;
    };
    struct TextEntry {
        std::shared_ptr<const ShapedText> text;
        bool used = true;
    };
    std::unordered_map<std::string, Entry> lines_;
    std::unordered_map<std::string, TextEntry> texts_;
    std::uint64_t shaped_ = 0;
};

}  // namespace zm_ui::draw

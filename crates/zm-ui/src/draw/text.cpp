/*
 * Shapes styled UTF-8 text into lines that can be measured, drawn and cut short with an ellipsis,
 * and caches the results between frames. A line is laid out once in its constructor; later calls
 * read the stored layout and convert byte offsets to UTF-16 units through a table. TextSystem
 * looks shapings up by a key of text and style and marks those it hands out. end_frame must run
 * after a frame's lookups, because it uses those marks to decide what to drop and then clears
 * them.
 */
#include "zm_ui/draw/text.h"

#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "draw/utf16.h"
#include "zm_ui/draw/rich_text.h"

namespace zm_ui::draw {

QFont make_font(const std::string& family, float size_px, float weight) {
    QFont font;
    font.setFamilies({QString::fromStdString(family)});
    // QFont needs a whole pixel size above zero: 13.5 becomes 14 and 0.3 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size_px))));
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp(static_cast<int>(std::lround(weight)), 1, 1000)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

ShapedLine::ShapedLine(std::string_view utf8, std::span<const TextRun> runs, float size_px)
    : bytes_(utf8), runs_(runs.begin(), runs.end()), size_(size_px) {
    Utf16Text decoded = to_utf16(bytes_);
    const QString text = std::move(decoded.text);
    unit_at_byte_ = std::move(decoded.unit_at_byte);
    boundaries_ = std::move(decoded.boundaries);
    layout_ = std::make_unique<QTextLayout>(text);
    QList<QTextLayout::FormatRange> formats;
    std::size_t at = 0;
    for (const auto& run : runs_) {
        // Run lengths count bytes, and a run reaching past the text is cut at its end. With 5
        // bytes of text, runs of 3 and 4 cover bytes 0 to 3 and 3 to 5; a run left empty adds no
        // format.
        const std::size_t end = std::min(at + run.len, bytes_.size());
        if (end > at) {
            QTextLayout::FormatRange range;
            // Qt counts UTF-16 units, so both ends go through the table. A two-byte character such
            // as é takes one unit, which makes byte lengths wrong here.
            range.start = unit_at_byte_[at];
            range.length = unit_at_byte_[end] - unit_at_byte_[at];
            QFont font = make_font(run.family, size_px, run.weight);
            font.setItalic(run.italic);
            range.format.setFont(font);
            range.format.setForeground(run.colour.to_qcolor());
            formats.append(range);
        }
        at = end;
    }
    if (!runs_.empty()) {
        // The layout's own font serves text that no run covers, and gives an empty line its
        // height.
        layout_->setFont(make_font(runs_.front().family, size_px, runs_.front().weight));
    }
    layout_->setFormats(formats);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout_->setTextOption(option);
    layout_->setCacheEnabled(true);
    layout_->beginLayout();
    QTextLine line = layout_->createLine();
    // Wide enough not to constrain the line; the width kept below is the natural width of the
    // text, not this one.
    if (line.isValid()) line.setLineWidth(1.0e6);
    layout_->endLayout();
    if (line.isValid()) {
        width_ = static_cast<float>(line.naturalTextWidth());
        ascent_ = static_cast<float>(line.ascent());
        descent_ = static_cast<float>(line.descent());
    }
}

ShapedLine::~ShapedLine() = default;

float ShapedLine::x_for_byte(std::size_t byte) const {
    byte = std::min(byte, bytes_.size());
    const QTextLine line = layout_->lineAt(0);
    if (!line.isValid()) return 0.0f;
    return static_cast<float>(line.cursorToX(unit_at_byte_[byte]));
}

void ShapedLine::draw(QPainter& painter, QPointF top_left, float line_height) const {
    // Centres the text in the line height: with height 20, ascent 12 and descent 4 it starts 2
    // lower. A line height smaller than the text gives a negative shift.
    const float y = (line_height - (ascent_ + descent_)) / 2.0f;
    layout_->draw(&painter, top_left + QPointF(0.0, y));
}

std::shared_ptr<const ShapedLine> elide(const std::shared_ptr<const ShapedLine>& line, float width,
                                        const std::string& ellipsis) {
    // The small tolerance keeps rounding from eliding a line that was given its own measured
    // width. A line that fits is returned as the same object.
    if (line->width() <= width + 0.01f) return line;
    const auto& runs = line->runs();
    // Finds the run holding a byte by adding up run lengths; a byte past them all takes the last
    // run's style.
    const auto style_at = [&](std::size_t byte) {
        std::size_t at = 0;
        for (const auto& run : runs) {
            if (byte < at + run.len) return run;
            at += run.len;
        }
        return runs.empty() ? TextRun{} : runs.back();
    };
    const auto& cuts = line->boundaries();
    std::size_t cut = 0;
    // Tries cuts from the longest text to the shortest, so the first that fits keeps the most. The
    // ellipsis is shaped again for each cut because its width depends on the style of the byte
    // before it. If none fits, cut stays 0 and the ellipsis stands alone, even when it is wider
    // than the limit.
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
        const TextRun style = style_at(*it == 0 ? 0 : *it - 1);
        const TextRun dots{ellipsis.size(), style.family, style.weight, style.colour};
        const ShapedLine tail(ellipsis, std::span(&dots, 1), line->size());
        if (line->x_for_byte(*it) + tail.width() <= width) {
            cut = *it;
            break;
        }
    }
    std::string text = line->utf8().substr(0, cut);
    // Trailing spaces before the ellipsis would only push it away.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    cut = text.size();
    std::vector<TextRun> out;
    std::size_t at = 0;
    for (const auto& run : runs) {
        if (at >= cut) break;
        TextRun r = run;
        // Shortens the run in which the cut falls: runs of 5 and 4 bytes cut at 7 become 5 and 2,
        // so the ellipsis run added below starts exactly at the cut.
        r.len = std::min(run.len, cut - at);
        out.push_back(r);
        at += run.len;
    }
    const TextRun last = style_at(cut == 0 ? 0 : cut - 1);
    out.push_back({ellipsis.size(), last.family, last.weight, last.colour});
    text += ellipsis;
    return std::make_shared<ShapedLine>(text, out, line->size());
}

namespace {

// Whether a shaping's cache key holds the runs' colours: a shaped line paints
// them in; a shaped text takes them at paint time, so a colour change reuses it.
enum class KeyColour { Included, Left };

// Builds the key from the raw bytes of the numbers, then the family names and the text. Run
// lengths are part of it, since the same text can be divided differently between styles.
std::string shape_key(std::string_view utf8, std::span<const TextRun> runs, float size_px,
                      KeyColour colour) {
    std::string key;
    key.reserve(utf8.size() + runs.size() * 32 + 16);
    const auto put = [&key](const auto& value) {
        key.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    put(size_px);
    for (const auto& run : runs) {
        put(run.len);
        put(run.weight);
        if (colour == KeyColour::Included) put(run.colour);
        put(run.italic);
        // The closing zero separates the family name from the numbers of the next run.
        key.append(run.family).push_back('\0');
    }
    key.push_back('\x1f');
    key.append(utf8);
    return key;
}

}  // namespace

std::shared_ptr<const ShapedLine> TextSystem::shape(std::string_view utf8,
                                                    std::span<const TextRun> runs, float size_px) {
    // A miss inserts an empty entry, which is filled just below; a hit returns the line already
    // shaped, and only a miss raises shaped_.
    auto& entry = lines_[shape_key(utf8, runs, size_px, KeyColour::Included)];
    if (!entry.line) {
        entry.line = std::make_shared<ShapedLine>(utf8, runs, size_px);
        ++shaped_;
    }
    entry.used = true;
    return entry.line;
}

TextSystem::TextSystem() = default;
TextSystem::~TextSystem() = default;

std::shared_ptr<const ShapedText> TextSystem::shape_text(std::string_view utf8,
                                                         std::span<const TextRun> runs,
                                                         float size_px) {
    // Without colours in the key, the text returned may have been shaped from runs of other
    // colours.
    auto& entry = texts_[shape_key(utf8, runs, size_px, KeyColour::Left)];
    if (!entry.text) {
        entry.text = std::make_shared<ShapedText>(utf8, runs, size_px);
        ++shaped_;
    }
    entry.used = true;
    return entry.text;
}

// Drops an entry only if this frame did not ask for it and the cache holds the last reference. A
// line shaped in one frame survives that frame's end; if the next frame neither asks for it nor
// still holds it, it goes then.
void TextSystem::end_frame() {
    // A layout kept from an earlier frame still holds what it shaped: kept
    // here too, it is found when that layout is made again.
    std::erase_if(
        lines_, [](const auto& kv) { return !kv.second.used && kv.second.line.use_count() == 1; });
    // Cleared after the erasing, so that each entry must be asked for again in the next frame to
    // count as used.
    for (auto& [key, entry] : lines_) entry.used = false;
    std::erase_if(
        texts_, [](const auto& kv) { return !kv.second.used && kv.second.text.use_count() == 1; });
    for (auto& [key, entry] : texts_) entry.used = false;
}

}  // namespace zm_ui::draw

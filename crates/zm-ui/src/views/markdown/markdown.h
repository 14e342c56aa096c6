#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "draw/colour.h"
#include "draw/element_anim.h"
#include "zm_logic/rich_text.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/rich_text.h"

// The rich-text element of news posts and changelogs: blocks of styled runs
// drawn as wrapped texts with links, spoilers, quotes, lists and gradient
// headings.
namespace zm_ui::views::markdown {

using draw::Rgb;
using zm_logic::markdown::LinkTarget;
using zm_logic::markdown::MdBlock;
using zm_logic::markdown::MdListItem;
using zm_logic::markdown::MdSpan;

enum class MdPreset : std::uint8_t { NewsCollapsed = 0, NewsExpanded = 1, Changelog = 2 };

// The values of one look. Heading fields hold levels 1, 2 and 3 (and deeper).
struct MdStyle {
    Rgb body_color;
    Rgb heading_color;
    float body_size = 0.0f;
    float body_line_factor = 0.0f;
    std::array<float, 3> heading_size{};
    std::array<float, 3> heading_weight{};
    float heading_line_factor = 0.0f;
    std::array<float, 3> heading_margin_top{};
    std::array<float, 3> heading_margin_bottom{};
    float list_margin = 0.0f;
    float list_item_gap = 0.0f;
    float list_indent = 0.0f;
    float quote_margin_top = 0.0f;
    float quote_margin_bottom = 0.0f;
    float bold_weight = 0.0f;
    bool flush_leading_heading = false;
    bool interactive = false;
    bool gradient_headings = false;

    // Any byte past the known presets looks like the changelog.
    static MdStyle preset(std::uint8_t preset);
    // Index of a heading level's values (a level 0 counts as 1).
    static std::size_t level_index(std::uint8_t level);
};

using OnLink = std::function<void(const LinkTarget&)>;

// The glyph colours of a level-2 heading: (byte range, colour) per character.
using GlyphColours = std::vector<std::pair<std::pair<std::size_t, std::size_t>, Rgb>>;

// What one build of the element hands to its blocks.
struct MdLayoutCtx {
    draw::Canvas* window = nullptr;
    std::string element_id;
    std::vector<std::uint32_t> previous_counts;
    std::vector<std::shared_ptr<draw::TextLayout>> texts;
    MdStyle style;
    // Hovers are read when their texts are painted (live colours).
    std::map<std::uint32_t, draw::AnimHandle> link_hover;
    std::map<std::uint32_t, draw::AnimHandle> spoiler_hover;
    std::map<std::size_t, GlyphColours> gradients;
    std::shared_ptr<const OnLink> on_link;
    std::uint32_t text_counter = 0;
    std::size_t block_index = 0;
    float scale = 1.0f;
    float drift = 0.0f;
    float snapped_drift = 0.0f;
};

struct MdTextOpts {
    Rgb color;
    float size = 0.0f;
    float line_height = 0.0f;
    float weight = 500.0f;
    bool italic = false;
    bool gradient = false;
};

struct MdSegment {
    std::string_view text;
    const MdSpan* span = nullptr;
    bool padding = false;
};

// The no-break space around a spoiler's text.
inline constexpr std::string_view kSpoilerPadding = "\xC2\xA0";

// The element's measurement kept between frames under its id.
struct Memo {
    std::vector<std::uint32_t> line_counts;
    float width = 0.0f;
};

class MarkdownText {
  public:
    std::vector<MdBlock> blocks;
    std::string id;
    std::shared_ptr<const OnLink> on_link;
    std::uint8_t preset = 2;
    // The measurement, when its owner keeps it across frames the element
    // skips (a list standing plain boxes in for far rows would otherwise
    // build it again from guesses); else the window keeps it while it renders.
    std::shared_ptr<Memo> memo;

    // Builds the element's tree for this frame: the blocks with their gaps,
    // and a measuring box that keeps the frame's line counts and width and
    // asks for one more frame when they changed.
    draw::Element into_element(draw::Canvas& window) &&;
};

// Gradient of the level-2 headings: the text set in one line of the font at
// `size`, each character coloured where its middle lies in a w × h box.
GlyphColours layout_animated_glyphs(std::string_view text, const std::string& family, float weight,
                                    bool italic, draw::TextSystem& text_system, float size, float w,
                                    float h);

std::vector<MdSegment> segments(const std::vector<MdSpan>& spans, bool interactive);
std::pair<float, float> snap_baseline(MdLayoutCtx& ctx, std::uint32_t lines, float size,
                                      float line_height);
std::size_t trim_trailing_blank_line(const std::vector<std::vector<MdSpan>>& lines,
                                     bool interactive);
draw::Element render_block(MdLayoutCtx& ctx, const std::vector<MdSpan>& runs,
                           const MdTextOpts& opts);
draw::Element render_list(MdLayoutCtx& ctx, const std::vector<MdListItem>& items,
                          std::size_t depth);

struct SpoilerCover {
    std::size_t start = 0;
    std::size_t end = 0;
    Rgb colour;
};
void paint_spoiler_covers(draw::PaintCx& cx, const std::vector<SpoilerCover>& covers,
                          const draw::TextLayout& text, float font_size);

enum class BulletKind : std::uint8_t { Disc = 0, Ring = 1, Square = 2 };
struct BulletGeometry {
    int a = 0, b = 0, c = 0, m = 0, s = 0, w = 0, t = 0;
};
BulletGeometry bullet_geometry(float size, float line_height);
void paint_bullet(draw::PaintCx& cx, const QRectF& bounds, int w, int t, float drift_gap, int s,
                  Rgb colour, BulletKind kind);

}  // namespace zm_ui::views::markdown

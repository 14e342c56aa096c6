/*
 * Checks the markdown view at three depths: layout helpers called directly, whole documents shown
 * on a canvas, and the gradient colours of heading characters. In the canvas tests `show()` parses
 * the source, stores blocks, preset and width in the fixture, then creates the view or notifies
 * it; `build()` reads those members when the view renders. Results are read back after the canvas
 * has settled, as bounds looked up by element id, as pixels, or as counts of renders, layouts and
 * shaped texts. Time moves by explicit steps of the fixture's clock, so a tween can be examined
 * part way.
 */
#include "views/markdown/markdown.h"

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../draw/draw_support.h"
#include "draw/element_anim.h"
#include "draw/paragraph.h"
#include "theme.h"
#include "zm_logic/markdown.h"
#include "zm_ui/draw/text.h"

namespace zm_ui::views::markdown {
namespace {

using namespace std::chrono_literals;
using draw::testing::CanvasFixture;
using draw::testing::FnView;

// Id 0 means ordinary text. The spoiler flag and the accent are derived from the id, so the three
// fields can't disagree.
MdSpan span(std::string text, std::uint32_t spoiler = 0) {
    MdSpan s;
    s.text = std::move(text);
    s.spoiler_id = spoiler;
    s.spoiler = spoiler != 0;
    s.accent = spoiler != 0 ? 3 : 0;
    return s;
}

TEST(ViewsMarkdownRules, BulletGeometryIsIntegers) {
    const struct {
        float f, l;
        BulletGeometry want;
    } cases[] = {
        {14.0f, 14.0f * 1.65f, {14, 4, 2, 9, 5, 16, 9}},
        {13.0f, 13.0f * 1.6f, {13, 4, 1, 8, 4, 15, 8}},
    };
    // The second argument has a fraction in both rows, 14 × 1.65 = 23.1 and 13 × 1.6 = 20.8, while
    // the expected fields are whole. The comparison is exact, so a result left unrounded fails.
    for (const auto& c : cases) {
        const auto g = bullet_geometry(c.f, c.l);
        EXPECT_EQ(g.a, c.want.a);
        EXPECT_EQ(g.b, c.want.b);
        EXPECT_EQ(g.c, c.want.c);
        EXPECT_EQ(g.m, c.want.m);
        EXPECT_EQ(g.s, c.want.s);
        EXPECT_EQ(g.w, c.want.w);
        EXPECT_EQ(g.t, c.want.t);
    }
}

TEST(ViewsMarkdownRules, SnapBaselineKeepsFirstBaselinesOnDevicePixels) {
    MdLayoutCtx ctx;
    ctx.scale = 2.0f;
    // A 23.1 px line at scale 2 covers 46.2 device pixels. The nearest whole count is 46, or 23.0
    // px, which leaves a drift of 23.0 - 23.1 = -0.1. That is too little for a device pixel, 0.5
    // px here, so nothing is corrected yet.
    const auto [offset, bottom] = snap_baseline(ctx, 1, 14.0f, 14.0f * 1.65f);
    EXPECT_FLOAT_EQ(offset, 0.0f);
    EXPECT_FLOAT_EQ(bottom, 0.0f);
    EXPECT_NEAR(ctx.drift, -0.1f, 1e-4f);
    EXPECT_FLOAT_EQ(ctx.snapped_drift, 0.0f);
    // Ten more lines: the drift reaches a whole device pixel and the next
    // block is pulled up by it.
    const auto second = snap_baseline(ctx, 10, 14.0f, 14.0f * 1.65f);
    // The context carries over from the first call: -0.1 and ten more lines of -0.1 make -1.1. In
    // steps of 0.5 px that snaps to -1.0, and the returned bottom value is the change in snapped
    // drift, 0 - (-1.0) = 1.0.
    EXPECT_NEAR(ctx.drift, -1.1f, 1e-4f);
    EXPECT_FLOAT_EQ(ctx.snapped_drift, -1.0f);
    EXPECT_FLOAT_EQ(second.second, 1.0f);
}

TEST(ViewsMarkdownRules, SpoilersArePaddedWithNoBreakSpaces) {
    const std::vector<MdSpan> one{span("a"), span("b", 1), span("c")};
    std::string joined;
    for (const auto& s : segments(one, true)) joined.append(s.text);
    // The literal is split because a hex escape takes in all hex digits that follow it: written
    // together, `\xA0` and the letter b would be read as one number. The same holds before the c.
    EXPECT_EQ(joined,
              "a\xC2\xA0"
              "b\xC2\xA0"
              "c");
    // Three letters and two no-break spaces of two UTF-8 bytes each: 3 + 2 × 2 = 7.
    EXPECT_EQ(joined.size(), 7u);

    const std::vector<MdSpan> two{span("x", 1), span("y", 2)};
    std::string adjacent;
    for (const auto& s : segments(two, true)) adjacent.append(s.text);
    // Touching spoilers with different ids don't share padding. Each brings its own pair, so two
    // no-break spaces meet in the middle.
    EXPECT_EQ(adjacent, "\xC2\xA0x\xC2\xA0\xC2\xA0y\xC2\xA0");

    std::string plain;
    // With the flag off the spoiler's text passes through unpadded.
    for (const auto& s : segments(one, false)) plain.append(s.text);
    EXPECT_EQ(plain, "abc");
}

TEST(ViewsMarkdownRules, PresetsFollowTheirTables) {
    // 7 lies outside the presets 0 to 2 that the screenshot test draws, and still has to yield a
    // style with body text and heading rules.
    EXPECT_EQ(MdStyle::preset(7).body_size, 14.0f);
    EXPECT_TRUE(MdStyle::preset(7).flush_leading_heading);
    EXPECT_FALSE(MdStyle::preset(0).interactive);
    EXPECT_EQ(MdStyle::preset(0).heading_margin_bottom[1], 20.0f);
    EXPECT_EQ(MdStyle::preset(1).list_indent, 20.0f);
    // Table lookups stay in range at both ends tried here: level 0 gives the first index and level
    // 5 gives index 2.
    EXPECT_EQ(MdStyle::level_index(0), 0u);
    EXPECT_EQ(MdStyle::level_index(5), 2u);
}

class ViewsMarkdownTest : public ::testing::Test {
  protected:
    ViewsMarkdownTest() : f(QSize(520, 700)) {}

    // The members are set before the view is created or notified, because the render that follows
    // reads them. Later calls keep the same view, so its render counter runs on across them and
    // tests must compare against a value taken beforehand. Settling comes last, so callers may
    // read bounds and pixels at once.
    void show(std::string markdown, std::uint8_t preset, float width = 480.0f) {
        blocks_ = zm_logic::markdown::render_markdown(markdown);
        preset_ = preset;
        width_ = width;
        if (!view_) {
            view_ = std::make_unique<FnView>([this](draw::Canvas& w) { return build(w); });
            f.canvas->set_layers({view_.get()});
        } else {
            view_->notify();
        }
        f.settle();
    }
    draw::Element build(draw::Canvas& w) {
        MarkdownText text;
        // The blocks are not moved out of the fixture: a later render calls this again and needs
        // them.
        text.blocks = blocks_;
        // This id is the prefix of the lookups in the tests, such as
        // `changelog-markdown/md-para-0`.
        text.id = "changelog-markdown";
        text.preset = preset_;
        text.on_link = std::make_shared<const OnLink>(
            [this](const LinkTarget& target) { clicked_.push_back(target); });
        draw::Element box = draw::div();
        // The box has a fixed place and width but no height, so the root's bounds tell how tall
        // the content came out.
        box.absolute()
            .left(draw::px(10))
            .top(draw::px(10))
            .w(draw::px(width_))
            .child(std::move(text).into_element(w));
        return draw::div().size_full().bg(draw::Rgb::hex(0x0a0a0a).hsla()).child(std::move(box));
    }
    // An unknown id records a failure and yields an empty rectangle, so the test goes on without
    // reading an empty optional. Later failures in the same test may just follow from that.
    QRectF bounds(const std::string& id) {
        const auto b = f.canvas->bounds_of(id);
        EXPECT_TRUE(b.has_value()) << id;
        return b.value_or(QRectF());
    }
    // Press and release take separate points so that a test can start in one link and end in
    // another. No move event is sent in between.
    void click_at(QPointF down, QPointF up) {
        QTest::mousePress(f.canvas.get(), Qt::LeftButton, {}, down.toPoint());
        QTest::mouseRelease(f.canvas.get(), Qt::LeftButton, {}, up.toPoint());
        f.settle();
    }

    CanvasFixture f;
    std::unique_ptr<FnView> view_;
    std::vector<MdBlock> blocks_;
    std::uint8_t preset_ = 2;
    float width_ = 480.0f;
    // Targets are appended in click order and not cleared by `show()`, so the tests check how the
    // size grows.
    std::vector<LinkTarget> clicked_;
};

TEST_F(ViewsMarkdownTest, ChangelogHeadingGapsFollowWhatCameBefore) {
    show(
        "## Первый [a](https://a.example/)\nтекст [b](https://b.example/)\n## Второй "
        "[c](https://c.example/)",
        2);
    const QRectF first = bounds("changelog-markdown/md-para-0");
    const QRectF root = bounds("changelog-markdown");
    // A leading heading sits flush with the top.
    EXPECT_NEAR(first.top(), root.top(), 0.01);
    const QRectF para = bounds("changelog-markdown/md-para-1");
    const QRectF second = bounds("changelog-markdown/md-para-2");
    // Heading margin-top 20 after rich text (plus the heading's 8 below it before the paragraph).
    EXPECT_NEAR(para.top() - first.bottom(), 8.0, 1.01);
    EXPECT_NEAR(second.top() - para.bottom(), 20.0, 1.01);
}

TEST_F(ViewsMarkdownTest, CollapsedLoneHeadingLeavesItsBottomMarginAsPadding) {
    show("## Заголовок", 0);
    const QRectF root = bounds("changelog-markdown");
    // One line of 18 × 1.6 = 28.8 px and the preset's bottom margin of 20 give 48.8 px. The margin
    // counts although nothing follows the heading.
    EXPECT_NEAR(root.height(), 18.0 * 1.6 + 20.0, 1.01);
}

TEST_F(ViewsMarkdownTest, ClickInOneLinkCallsBackAndAcrossTwoLinksDoesNot) {
    show("[aaaa](https://one.example/) [bbbb](https://two.example/)", 2);
    const QRectF text = bounds("changelog-markdown/md-text-0");
    const double y = text.center().y();
    const QPointF in_first(text.left() + 4, y);
    // "aaaa " at 14 px is wider than 20 px and "aaaa bbbb" narrower than 80.
    const draw::TextRun run(5, draw::kInterfaceFamily, 500.0f, {});
    const float second_x =
        f.canvas->text_system().shape("aaaa ", std::span(&run, 1), 14.0f)->width() + 4.0f;
    const QPointF in_second(text.left() + second_x, y);
    click_at(in_first, in_first);
    ASSERT_EQ(clicked_.size(), 1u);
    EXPECT_EQ(clicked_[0].text, "https://one.example/");
    // Pressed in one link and released in the other: the count stays at one. The click after it
    // shows that the second point does lie on the second link, so the silence here is not a missed
    // aim.
    click_at(in_first, in_second);
    EXPECT_EQ(clicked_.size(), 1u);
    click_at(in_second, in_second);
    ASSERT_EQ(clicked_.size(), 2u);
    EXPECT_EQ(clicked_[1].text, "https://two.example/");
}

TEST_F(ViewsMarkdownTest, EmojiInALinkHitTestsAtItsBytes) {
    // Each emoji is four bytes in UTF-8 but two units in UTF-16. The link's range therefore fits
    // the glyphs only if both are counted in the same unit.
    show("[\xF0\x9F\x98\x80\xF0\x9F\x98\x80](https://emoji.example/)", 2);
    const QRectF text = bounds("changelog-markdown/md-text-0");
    const QPointF on_emoji(text.left() + 6, text.center().y());
    click_at(on_emoji, on_emoji);
    ASSERT_EQ(clicked_.size(), 1u);
    EXPECT_EQ(clicked_[0].text, "https://emoji.example/");
}

TEST_F(ViewsMarkdownTest, HoveredLinkBlendsOverTwoHundredMsAndReshapesNoText) {
    show("## Заголовок\nтекст [ссылка](https://a.example/) и дальше", 2);
    const QRectF text = bounds("changelog-markdown/md-text-0");
    // Looking the animation up under the link's own key gives the state that the view drives, so
    // the hover below can be followed through it.
    const auto anim = draw::keyed_anim(*f.canvas, "changelog-markdown/md-link-1", 200, draw::kEase);
    EXPECT_FLOAT_EQ(anim->anim().value(f.time.now()), 0.0f);
    // Five Cyrillic letters of two bytes and a space: the run has to cover 11 bytes, not 6
    // characters.
    const draw::TextRun run(std::string("текст ").size(), draw::kInterfaceFamily, 500.0f, {});
    const float x = f.canvas->text_system().shape("текст ", std::span(&run, 1), 14.0f)->width();
    // Read after the test's own call to `shape()`, which could otherwise be counted as work done
    // by the hover.
    const std::uint64_t shaped = f.canvas->text_system().shaped();
    f.hover(QPoint(static_cast<int>(text.left() + x + 6), static_cast<int>(text.center().y())));
    EXPECT_TRUE(draw::anim_is_on(anim));
    f.time.advance(100ms);
    f.settle();
    const float half = anim->anim().value(f.time.now());
    // The curve is eased, so half the duration need not give 0.5. The range only proves that the
    // tween is under way.
    EXPECT_GT(half, 0.2f);
    EXPECT_LT(half, 0.95f);
    // 100 + 120 = 220 ms, past the 200 ms of the tween, so the value must be exactly 1.
    f.time.advance(120ms);
    f.settle();
    EXPECT_FLOAT_EQ(anim->anim().value(f.time.now()), 1.0f);
    EXPECT_EQ(f.canvas->text_system().shaped(), shaped);
    // Off the link (plain text of the same paragraph): off again.
    f.hover(QPoint(static_cast<int>(text.left() + 4), static_cast<int>(text.center().y())));
    // This asks which way the tween is heading, not how far it has come, so it flips without the
    // clock moving.
    EXPECT_FALSE(draw::anim_is_on(anim));
}

// The hover colour is read when the link is painted: the tween repaints the
// link's text alone, with neither a render of the view nor a layout.
TEST_F(ViewsMarkdownTest, LinkHoverTweenRepaintsOnlyTheLink) {
    show("## Заголовок\n[ссылка ссылка](https://a.example/)\n\nабзац после ссылки", 2);
    const QRectF text = bounds("changelog-markdown/md-text-0");
    // Scans each whole pixel of the paragraph. The two colours below differ by 31 in green and 38
    // in blue, so with a tolerance of 6 no pixel can count as both.
    const auto count = [&](QColor want) {
        int n = 0;
        for (int y = static_cast<int>(text.top()); y < static_cast<int>(text.bottom()); ++y) {
            for (int x = static_cast<int>(text.left()); x < static_cast<int>(text.right()); ++x) {
                const QColor got = draw::testing::pixel_at(f.canvas->scene(), QPointF(x, y));
                n += draw::testing::colour_near(got, want, 6) ? 1 : 0;
            }
        }
        return n;
    };
    const QColor rest(0xf9, 0x73, 0x16);
    const QColor hovered(0xfb, 0x92, 0x3c);
    EXPECT_GT(count(rest), 10);
    EXPECT_EQ(count(hovered), 0);
    const auto renders = view_->renders();
    const auto layouts = f.canvas->layer_layouts();
    f.hover(text.topLeft().toPoint() + QPoint(8, 10));
    // 15 steps of 16 ms make 240 ms, enough for the 200 ms tween to finish.
    for (int i = 0; i < 15; ++i) {
        f.time.advance(16ms);
        f.settle();
        const QRect damage = f.canvas->last_damage().boundingRect();
        // Frames after the end of the tween may have nothing to repaint. Otherwise the damage must
        // stop within 8 px below the link's text, clear of the paragraph that follows.
        EXPECT_TRUE(damage.isEmpty() || damage.bottom() < text.bottom() + 8) << damage.bottom();
    }
    EXPECT_EQ(count(rest), 0);
    EXPECT_GT(count(hovered), 10);
    EXPECT_EQ(view_->renders(), renders);
    EXPECT_EQ(f.canvas->layer_layouts(), layouts);
}

// A spoiler's reveal is read when painting too: its text shows and its
// cover darkens with neither a render nor a layout.
TEST_F(ViewsMarkdownTest, SpoilerRevealRepaintsWithoutARender) {
    show("текст ||секретный текст|| текст", 2);
    const QRectF text = bounds("changelog-markdown/md-text-0");
    const draw::TextRun run(std::string("текст ").size(), draw::kInterfaceFamily, 500.0f, {});
    const float x = f.canvas->text_system().shape("текст ", std::span(&run, 1), 14.0f)->width();
    // Begins 12 px past the plain text, beyond the padding, and takes a 40 px strip so that the
    // letters around the spoiler don't add bright pixels.
    const QRectF spoiler(text.left() + x + 12, text.top(), 40, text.height());
    const auto bright = [&] {
        int n = 0;
        for (int y = static_cast<int>(spoiler.top()); y < static_cast<int>(spoiler.bottom()); ++y) {
            for (int px = static_cast<int>(spoiler.left()); px < static_cast<int>(spoiler.right());
                 ++px) {
                // The threshold separates light letters from the dark page and from the cover,
                // which stays below it even while it changes.
                n += draw::testing::pixel_at(f.canvas->scene(), QPointF(px, y)).lightness() > 120;
            }
        }
        return n;
    };
    EXPECT_EQ(bright(), 0) << "hidden at rest";
    const auto renders = view_->renders();
    const auto layouts = f.canvas->layer_layouts();
    f.hover(spoiler.center().toPoint());
    for (int i = 0; i < 15; ++i) {
        f.time.advance(16ms);
        f.settle();
    }
    EXPECT_GT(bright(), 20) << "shown once revealed";
    EXPECT_EQ(view_->renders(), renders);
    EXPECT_EQ(f.canvas->layer_layouts(), layouts);
}

TEST_F(ViewsMarkdownTest, ReduceMotionJumpsTheLinkColour) {
    f.canvas->set_reduce_motion(true);
    show("[ссылка](https://a.example/)", 2);
    const auto anim = draw::keyed_anim(*f.canvas, "changelog-markdown/md-link-1", 200, draw::kEase);
    f.hover(bounds("changelog-markdown/md-text-0").topLeft().toPoint() + QPoint(4, 8));
    // The clock has not moved since the hover, so the full value can only come from a jump.
    EXPECT_FLOAT_EQ(anim->anim().value(f.time.now()), 1.0f);
}

TEST_F(ViewsMarkdownTest, WidthChangesRedrawOnlyWhenTheMeasurementChanged) {
    show("## Градиент\nкороткий текст", 1, 300.0f);
    const auto renders = [&] { return view_->renders(); };
    // Each `show()` costs one render through its notification; anything beyond that is a frame the
    // view asked for after measuring. Gradient colours depend on the box's width, so a whole pixel
    // of change needs such a frame, while 0.4 px does not.
    std::uint64_t before = renders();
    show("## Градиент\nкороткий текст", 1, 300.4f);
    EXPECT_EQ(renders(), before + 1) << "0.4 px: no extra frame";
    before = renders();
    show("## Градиент\nкороткий текст", 1, 301.4f);
    EXPECT_EQ(renders(), before + 2) << "1 px with a gradient heading: one more frame";

    show("# Без градиента\nкороткий текст", 2, 300.0f);
    // Taken after the new text and preset have been shown, so that their renders don't count
    // towards the width change.
    before = renders();
    show("# Без градиента\nкороткий текст", 2, 301.0f);
    EXPECT_EQ(renders(), before + 1) << "1 px, same counts, no gradient: none";
}

TEST_F(ViewsMarkdownTest, ListItemWithoutTextKeepsALineAndItsBullet) {
    show("- первый\n- \n- третий", 2);
    const QRectF root = bounds("changelog-markdown");
    // Three lines of 14 × 1.65 make 69.3 px, less one for snapping. The two items with text
    // account for 46.2 px of it.
    EXPECT_GT(root.height(), 3 * 14.0 * 1.65 - 1.0);
}

// Mixes two heading levels, bullets nested three deep, a link, a spoiler, emphasis, strikethrough,
// a quote and an emoji, so that one picture shows them together.
constexpr const char* kDemoChangelog =
    "## Что нового\n- Быстрая проверка файлов\n- Дополнения прямо в лаунчере\n- **Новости** на "
    "главном экране\n\n## Исправления\n- Запуск после обновления Java\n\nПодробнее на "
    "[сайте](https://example.org/) и ||скрытый текст|| здесь, *курсив* и ~~зачёркнуто~~ 😀\n"
    "> Цитата: перезапустите лаунчер после обновления.\n### Мелочи\n- уровень 1\n  - уровень 2\n"
    "    - уровень 3";

TEST_F(ViewsMarkdownTest, ScreenshotsOfEachPreset) {
    for (const std::uint8_t preset : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        show(kDemoChangelog, preset);
        const QImage shot = f.canvas->render_image(1.0);
        // The pictures are saved for viewing and not compared; the check on the height is the one
        // assertion here.
        draw::testing::save_artifact(shot, "markdown-preset-" + std::to_string(preset) + ".png");
        const QImage shot2 = f.canvas->render_image(2.0);
        draw::testing::save_artifact(shot2,
                                     "markdown-preset-" + std::to_string(preset) + "-x2.png");
        EXPECT_GT(bounds("changelog-markdown").height(), 200.0);
    }
}

// The heading gradient, character by character: byte ranges of whole
// characters, light at the left of the box, dark beyond its right edge.
TEST(ViewsMarkdownGradient, ColoursEachCharacterWhereItsMiddleLies) {
    draw::TextSystem text;
    const auto colours = [&](std::string_view s, float w, float h) {
        return layout_animated_glyphs(s, "Onest", 600, false, text, 18, w, h);
    };
    EXPECT_TRUE(colours("", 502, 22).empty());

    const auto one = colours("ж", 502, 22);
    ASSERT_EQ(one.size(), 1u);
    // Ranges count bytes: this single letter takes two in UTF-8.
    EXPECT_EQ(one[0].first, (std::pair<std::size_t, std::size_t>{0, 2}));

    // No box: every character takes the first stop.
    for (const auto& [range, colour] : colours("Новости", 0, 0)) {
        EXPECT_EQ(colour, theme::kText) << range.first;
    }

    // The news title in its box: one entry per character, byte ranges joined
    // end to end, lighter on the left than on the right.
    const std::string title = "Новости из Discord";
    const auto row = colours(title, 502, 22);
    // 7 + 1 + 2 + 1 + 7 = 18 characters, though the string has 27 bytes because the Cyrillic
    // letters take two each.
    ASSERT_EQ(row.size(), 18u);
    EXPECT_EQ(row.front().first.first, 0u);
    EXPECT_EQ(row.back().first.second, title.size());
    for (std::size_t i = 1; i < row.size(); ++i) {
        EXPECT_EQ(row[i].first.first, row[i - 1].first.second);
        // Equal neighbours are allowed, since two close characters can round to the same red
        // value.
        EXPECT_LE(row[i].second.r, row[i - 1].second.r) << i;
    }
    EXPECT_GT(row.front().second.r, theme::kSecondaryText.r);

    // Far past the right edge of a narrow box: the last stop.
    const auto past = colours("abcdefghij", 10, 2);
    EXPECT_EQ(past.back().second, theme::kSecondaryText);

    // A character's colour does not depend on what follows it.
    const auto longer = colours(title + " и Telegram", 502, 22);
    // The box stays the same while the text grows, so colours must follow the position in the box
    // and not the share of the text's length. Range and colour are compared together.
    for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(longer[i], row[i]) << i;
}

}  // namespace
}  // namespace zm_ui::views::markdown

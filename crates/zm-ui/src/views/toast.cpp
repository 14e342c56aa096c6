#include "views/toast.h"

#include <array>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/paragraph.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/observe.h"
#include "zm_ui/app_context.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/texts.h"

namespace zm_ui::views::toast {

namespace {

using draw::pct;
using draw::px;

constexpr float kTextWidth = 352.0f;
constexpr std::array<draw::GradientStop, 2> kToastFill{
    {{theme::kOnline.with_alpha(0.95f), 0.0f}, {draw::Rgb::hex(0x16a34a, 0.95f), 1.0f}}};

}  // namespace

ToastLayer::ToastLayer(AppContext& app, QObject* parent)
    : draw::View(parent),
      app_(app),
      anim_(draw::Anim::fresh(app.time().now(), 300.0f, draw::kEaseStandard)) {
    repaint_on(app.stores().overlay.data(), *this);
}

draw::Element ToastLayer::render(draw::Canvas& window) {
    draw::Element root = draw::div();
    root.id("toast-view").absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    const auto* overlay = app_.stores().overlay.data();
    if (!overlay || !overlay->notice()) return root;
    const auto& notice = *overlay->notice();
    const auto now = window.now();
    if (notice.id != generation_) {
        generation_ = notice.id;
        anim_ = draw::Anim::fresh(now, anim_.base_duration_ms, anim_.ease);
    }
    anim_.animate_to(now, notice.visible ? 1.0f : 0.0f, window.reduce_motion());
    if (anim_.is_running(now)) window.request_animation_frame();
    const float v = anim_.value(now);

    const bool wide =
        draw::wrap_lines(notice.title, 13.0f, 600.0f, kTextWidth, window).size() >= 2 ||
        draw::wrap_lines(notice.text, 12.0f, 500.0f, kTextWidth, window).size() >= 2;
    const draw::Shadow glow{0, 8, 24, 0, theme::kOnline.with_alpha(0.4f), false};
    draw::Element card = draw::div();
    card.id("copied-toast")
        .relative()
        .padding({14, 24, 14, 24})
        .rounded(12)
        .shadows(draw::outer_box_shadows(std::span(&glow, 1)))
        .opacity(v)
        .text_align(draw::TextAlign::Center)
        .max_w(px(400));
    if (wide) card.w(px(400));
    card.child(draw::fill_background(draw::Fill::linear(135.0f, kToastFill), 12.0f));
    draw::ParaStyle title{std::nullopt, theme::kWhite.hsla(), 13.0f, 600.0f, 19.5f, kTextWidth};
    draw::ParaStyle text{std::nullopt, theme::kWhite.with_alpha(0.9f).hsla(), 12.0f, 500.0f, 18.0f,
                         kTextWidth};
    draw::Element title_block = draw::div();
    title_block.mb(4).child(draw::paragraph(notice.title, title, window));
    card.child(std::move(title_block)).child(draw::paragraph(notice.text, text, window));

    draw::Element positioner = draw::div();
    positioner.absolute()
        .left(px(0))
        .w(pct(100))
        .bottom(px(24 - 100 * (1 - v)))
        .flex()
        .justify_center()
        .child(std::move(card));
    root.child(std::move(positioner));
    return root;
}

}  // namespace zm_ui::views::toast

namespace zm_ui::views::crash {

namespace {

using draw::pct;
using draw::px;

constexpr std::array<draw::GradientStop, 2> kCrashTint{
    {{theme::kDanger.with_alpha(0.15f), 0.0f}, {draw::Rgb::hex(0xb91c1c, 0.15f), 1.0f}}};

}  // namespace

CrashNoticeView::CrashNoticeView(AppContext& app, QObject* parent) : draw::View(parent), app_(app) {
    repaint_on(app.stores().overlay.data(), *this);
}

draw::Element CrashNoticeView::render(draw::Canvas& window) {
    draw::Element root = draw::div();
    root.id("crash-notice-view").absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    const auto* overlay = app_.stores().overlay.data();
    if (!overlay || !overlay->crash_text()) {
        shown_text_.reset();
        appeared_at_.reset();
        return root;
    }
    const std::string& crash = *overlay->crash_text();
    const auto now = window.now();
    if (!appeared_at_ || shown_text_ != crash) {
        shown_text_ = crash;
        appeared_at_ = now;
    }
    const float t =
        now < *appeared_at_
            ? 0.0f
            : static_cast<float>(
                  std::chrono::duration<double, std::milli>(now - *appeared_at_).count()) /
                  300.0f;
    float v = 1.0f;
    if (t < 1.0f && !window.reduce_motion()) {
        v = draw::cubic_bezier(draw::kEaseOut, t);
        if (v < 1.0f) window.request_animation_frame();
    }

    auto hover = draw::keyed_anim(window, "crash-close", 200, draw::kEase);
    const float h = draw::anim_value(hover, window);
    AppContext* app = &app_;
    draw::Element close = draw::div();
    close.id("crash-close")
        .flex_none()
        .pad(4)
        .font_family(theme::kSystemUiFamily)
        .text_size(20)
        .font_weight(400)
        .line_height(20)
        .text_colour(draw::Rgb::lerp(theme::kSecondaryText, theme::kText, h).hsla())
        .cursor_pointer()
        .on_click([app](const draw::MouseEvent&, draw::EventCx&) {
            if (auto* store = app->stores().overlay.data()) store->dismiss_crash();
        })
        .child(draw::text("\xC3\x97"));
    draw::on_hover_anim(close, hover);

    draw::FillCanvas fc;
    fc.fills = {draw::Fill::solid(draw::Rgb::hex(0x140a0a, 0.85f)),
                draw::Fill::linear(135.0f, kCrashTint)};
    fc.radius = 12;
    fc.outset = 1;
    draw::Element fill = draw::fill_canvas(std::move(fc));
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element icon = draw::div();
    icon.flex_none()
        .font_family("Apple Color Emoji")
        .text_size(24)
        .line_height(33)
        .child(draw::text("\xE2\x9A\xA0\xEF\xB8\x8F"));
    draw::Element title = draw::div();
    title.text_size(14)
        .font_weight(600)
        .line_height(18)
        .text_colour(theme::kDanger.hsla())
        .mb(4)
        .child(draw::text(texts::kGameCrashedTitle));
    draw::Element body = draw::text(crash);
    body.id("crash-text")
        .max_w(px(350))
        .min_w(px(0))
        .text_size(12)
        .line_height(16)
        .text_colour(theme::kSecondaryText.hsla())
        .overflow_hidden()
        .text_ellipsis();
    draw::Element column = draw::div();
    column.flex_col().shrink(1).min_w(px(0)).child(std::move(title)).child(std::move(body));

    draw::Element card = draw::div();
    card.id("crash-notification")
        .relative()
        .flex()
        .items_center()
        .gap(12)
        .max_w(px(500))
        .padding({12, 16, 12, 16})
        .border(1, theme::kDanger.with_alpha(0.4f).hsla())
        .rounded(12)
        .opacity(v)
        .child(std::move(fill))
        .child(std::move(icon))
        .child(std::move(column))
        .child(std::move(close));
    draw::Element positioner = draw::div();
    positioner.absolute()
        .top(px(60 - 20 * (1 - v)))
        .left(px(0))
        .w(pct(100))
        .flex()
        .justify_center()
        .child(std::move(card));
    root.child(std::move(positioner));
    return root;
}

}  // namespace zm_ui::views::crash

// The account rows of the play panel: the skin preview, the nickname field
// (locked with a badge while an account is signed in), the sign-in and
// logout buttons.
#include <QLineEdit>
#include <QPainter>
#include <array>
#include <cmath>
#include <numbers>

#include "draw/fill.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/play.h"
#include "zm_ui/assets.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/state/auth.h"
#include "zm_ui/state/skin.h"
#include "zm_ui/state/status.h"

namespace zm_ui::views::play {

namespace {

using draw::GradientStop;
using draw::pct;
using draw::px;
using draw::Rgb;
using draw::Shadow;

// The Microsoft logo: four 10 × 10 squares with a gap of 1 in a 21 × 21 view
// box, drawn at 18 × 18.
constexpr const char* kMicrosoftLogo =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 21 21">)"
    R"(<rect x="0" y="0" width="10" height="10" fill="#F25022"/>)"
    R"(<rect x="11" y="0" width="10" height="10" fill="#7FBA00"/>)"
    R"(<rect x="0" y="11" width="10" height="10" fill="#00A4EF"/>)"
    R"(<rect x="11" y="11" width="10" height="10" fill="#FFB900"/></svg>)";

// The pair of shadow lists between which skin_row() interpolates by the hover value: this one
// applies at t = 0, kSkinHover at t = 1.
constexpr std::array<Shadow, 2> kSkinRest{{{0, 4, 16, 0, theme::kBlack.with_alpha(0.3f), false},
                                           {0, 1, 0, 0, theme::kWhite.with_alpha(0.05f), true}}};
constexpr std::array<Shadow, 2> kSkinHover{
    {{0, 8, 24, 0, theme::kBlack.with_alpha(0.4f), false},
     {0, 0, 20, 0, theme::kAccent.with_alpha(0.15f), false}}};
constexpr std::array<Shadow, 2> kFieldRest{{{0, 2, 4, 0, theme::kBlack.with_alpha(0.2f), true},
                                            {0, 1, 0, 0, theme::kWhite.with_alpha(0.03f), false}}};
// One entry longer than kFieldRest, so lerp_shadows() receives lists of unequal length for the
// field.
constexpr std::array<Shadow, 3> kFieldFocus{
    {{0, 0, 0, 4, theme::kAccent.with_alpha(0.15f), false},
     {0, 2, 4, 0, theme::kBlack.with_alpha(0.2f), true},
     {0, 0, 20, 0, theme::kAccent.with_alpha(0.1f), false}}};
constexpr std::array<Shadow, 1> kLoginRest{{{0, 2, 8, 0, theme::kBlack.with_alpha(0.3f), false}}};
constexpr std::array<Shadow, 1> kLoginHover{{{0, 4, 12, 0, theme::kBlack.with_alpha(0.4f), false}}};

// An image stretched over its box.
draw::Element raster(QImage image) {
    // The paint callback owns its copy of the image. Replacing the cached raster in a slot later
    // therefore cannot pull the pixels from under an element already built.
    draw::Element e =
        draw::paint_box([image = std::move(image)](draw::PaintCx& cx, const QRectF& b) {
            cx.paint_image(image, b);
        });
    return e;
}

// False for a null store, for no account and for an account with an empty name. nickname_row()
// derives the locked field and the choice between the two buttons from this answer.
bool named(const state::auth::AuthStore* auth) {
    return auth && auth->account() && !auth->account()->name.empty();
}

}  // namespace

// Returns the cached raster of one mark and remakes it only when the scale changes. The scale is
// the whole cache key, so a slot must be used with one SVG and one size throughout. A slot starts
// at scale 0, which makes the first call at a real scale fill it. A 26-unit badge moving from
// scale 1 to 1.5 goes from 26 to 39 pixels.
const std::optional<QImage>& PlayPanel::mark(MarkRaster& slot, const QByteArray& svg, float size,
                                             float scale) {
    if (slot.scale != scale) {
        slot.scale = scale;
        // A failure is cached as well: the slot holds no image until the scale changes, so a bad
        // SVG is not parsed and logged again on each render.
        slot.image = svg.isEmpty() ? std::nullopt : paint::rasterize_svg(svg, size, size, scale);
    }
    return slot.image;
}

draw::Element PlayPanel::skin_row(draw::Canvas& window) {
    const float s = static_cast<float>(window.devicePixelRatioF());
    const float t = sample(skin_hover_, skin_hovered_ ? 1.0f : 0.0f, reduce_);
    // Grows the 80-unit box by up to 5% about its centre. At t = 1 the side is 84 and the offset
    // (80 - 84) / 2 = -2, while the holder below stays at 80 so that the rest of the column does
    // not move.
    const float k = 1.0f + 0.05f * t;
    auto shadows = draw::lerp_shadows(kSkinRest, kSkinHover, t);
    // The shadow geometry grows with the box to keep its proportions; at full hover the 24-unit
    // blur becomes 25.2.
    for (auto& sh : shadows) {
        sh.x *= k;
        sh.y *= k;
        sh.blur *= k;
        sh.spread *= k;
    }
    draw::Element fill = draw::fill_canvas(
        {{draw::Fill::linear(135.0f, theme::kSkinFill)}, shadows, 14 * k, 2 * k, 1});
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    // The hover callback may outlive the panel, so it holds a QPointer and checks it first.
    const QPointer<PlayPanel> self(this);
    draw::Element box = draw::div();
    box.id("player-skin")
        .absolute()
        .top(px((80 - 80 * k) / 2))
        .left(px((80 - 80 * k) / 2))
        .w(px(80 * k))
        .h(px(80 * k))
        .border(2 * k, Rgb::lerp(theme::kBorder, theme::kAccent.with_alpha(0.4f), t).hsla())
        .rounded(14 * k)
        .shadows(draw::outer_box_shadows(shadows))
        .child(std::move(fill))
        .on_hover([self](bool hovered, draw::EventCx&) {
            // Only a real change is stored and announced. The redraw that follows gives sample()
            // its new target, which is what starts the hover tween.
            if (!self || self->skin_hovered_ == hovered) return;
            self->skin_hovered_ = hovered;
            self->notify();
        });

    const auto* skin = deps_.skin.data();
    if (skin && skin->head()) {
        // The head is rasterised again only for a new revision or device scale. Hovering does not
        // touch the cache: the same image is stretched to the grown box.
        if (!skin_image_ || skin_image_->revision != skin->head_rev() || skin_image_->scale != s)
            skin_image_ = SkinRaster{skin->head_rev(), s, paint::skin_head_image(*skin->head(), s)};
        draw::Element head = raster(skin_image_->image);
        // 76 is the 80-unit box less its 2-unit border on both sides. Since all of them scale by
        // k, the head keeps filling the inside: at k = 1.05 it is 79.8, which is 84 - 2 * 2.1.
        head.id("player-skin-head").absolute().top(px(0)).left(px(0)).w(px(76 * k)).h(px(76 * k));
        box.child(std::move(head));
    }
    draw::Element holder = draw::div();
    holder.relative().flex_none().w(px(80)).h(px(80)).child(std::move(box));
    draw::Element row = draw::div();
    row.flex_none().flex().justify_center().h(px(80)).child(std::move(holder));
    return row;
}

draw::Element PlayPanel::nickname_row(draw::Canvas& window) {
    const auto* auth = deps_.auth.data();
    // Until the account check has finished neither button is shown. Afterwards exactly one is:
    // logout for a named account, sign-in otherwise. The lock depends on the name alone and does
    // not wait for the check.
    const bool is_named = named(auth);
    const bool checked = auth && auth->account_checked();
    const bool login = checked && !is_named;
    const bool logout = checked && is_named;
    const bool locked = is_named;
    // login_button() is not called in this case, so its state is cleared here. A hover flag left
    // set would draw the button as hovered when it returns, and an old spinner start would make
    // the next spin begin partway through a turn.
    if (!login) {
        login_hovered_ = false;
        spinner_start_.reset();
        set_animating(false);
    }
    if (!logout) logout_hovered_ = false;

    QLineEdit& edit = nickname_input_.line_edit();
    const float f = sample(input_focus_, edit.hasFocus() ? 1.0f : 0.0f, reduce_);
    // A rule message outranks focus, so the field stays red while the user is typing in it.
    const Rgb border = auth && auth->rule_message() ? theme::kDanger
                       : edit.hasFocus()            ? theme::kAccent
                                                    : theme::kBorder;
    // Setting the target on each render is cheap: set() leaves a running tween alone when the
    // colour is already its target.
    input_border_.set(now_, border, reduce_);
    // This transition is not read through sample(), so its running state is recorded here.
    if (input_border_.is_running(now_)) animating_ = true;
    const auto shadows = draw::lerp_shadows(kFieldRest, kFieldFocus, f);

    draw::Element fill =
        draw::fill_canvas({{draw::Fill::linear(135.0f, theme::kSunkenFill)}, shadows, 12, 2, 1});
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));
    draw::Element input = draw::input_box(nickname_input_);
    input.w(pct(100)).h(px(20));
    draw::Element holder = draw::div();
    holder.flex().flex_1().min_w(px(0)).h(px(20)).child(std::move(input));

    draw::TextInput* text_input = &nickname_input_;
    draw::Element field = draw::div();
    // With the lock on, the left padding of 46 makes room for the badge: 12 to its left edge, 26
    // for its width and a gap of 8 before the text.
    field.id("username")
        .relative()
        .w(pct(100))
        .h(px(52))
        .flex()
        .items_center()
        .padding({0, 18, 0, locked ? 46.0f : 18.0f})
        .border(2, input_border_.value(now_).hsla())
        .rounded(12)
        .shadows(draw::outer_box_shadows(shadows))
        .text_size(15)
        .font_weight(400)
        .line_height(20)
        .text_colour(theme::kText.hsla())
        .cursor(locked ? Qt::ArrowCursor : Qt::IBeamCursor)
        .child(std::move(fill))
        .child(std::move(holder))
        .on_mouse_down(Qt::LeftButton, [text_input](const draw::MouseEvent&, draw::EventCx&) {
            // The editor is only 20 units high inside a 52-unit field, so a press on the
            // surrounding area is turned into focus for it. A disabled editor is left alone, and
            // one that already has focus is not focused again.
            QLineEdit& e = text_input->line_edit();
            if (e.isEnabled() && !e.hasFocus()) e.setFocus(Qt::MouseFocusReason);
        });
    if (locked) {
        // An occluding layer over the whole field keeps the pointer from the editor and shows the
        // arrow cursor. The badge is added after it so that it lies on top and can still show its
        // tooltip.
        draw::Element blocker = draw::div();
        blocker.id("username-lock")
            .absolute()
            .top(px(0))
            .left(px(0))
            .w(pct(100))
            .h(pct(100))
            .cursor(Qt::ArrowCursor)
            .occlude();
        field.child(std::move(blocker));
        draw::Element badge = draw::div();
        badge.id("mojang-badge").absolute().left(px(12)).top(px(13)).w(px(26)).h(px(26));
        draw::with_title_tooltip(badge, "Лицензия подтверждена");
        QByteArray svg;
        // If the asset is not found the SVG stays empty and mark() yields no image; the badge then
        // keeps its place and tooltip without a picture.
        if (const auto file = assets::get("images/mojang.svg"))
            svg = QByteArray(reinterpret_cast<const char*>(file->data.data()),
                             static_cast<qsizetype>(file->data.size()));
        const float s = static_cast<float>(window.devicePixelRatioF());
        if (const auto& image = mark(badge_image_, svg, 26, s)) {
            draw::Element picture = raster(*image);
            picture.w(pct(100)).h(pct(100)).rounded(6);
            badge.child(std::move(picture));
        }
        field.child(std::move(badge));
    }

    draw::Element row = draw::div();
    row.id("nickname-row").flex().flex_none().items_center().gap(8).child(std::move(field));
    if (login) row.child(login_button(window));
    if (logout) row.child(logout_button(window));
    return row;
}

// Builds the sign-in button from three tweens: h for the hover colours, l for the lift and o for
// the opacity. While a sign-in runs, the logo gives way to a spinner.
draw::Element PlayPanel::login_button(draw::Canvas& window) {
    const auto* auth = deps_.auth.data();
    const bool signing_in = auth && auth->signing_in();
    const float h = sample(login_hover_, login_hovered_ ? 1.0f : 0.0f, reduce_);
    // Signing in overrides hover here, so a button under the pointer settles back down while it is
    // busy.
    const float l = sample(login_lift_, signing_in ? 0.0f : login_hovered_ ? 1.0f : 0.0f, reduce_);
    const float o = sample(login_opacity_, signing_in ? 0.6f : 1.0f, reduce_);

    float angle = 0.0f;
    if (signing_in) {
        // The start is taken from the first render that sees the sign-in, so the spinner begins at
        // angle 0.
        if (!spinner_start_) spinner_start_ = now_;
        // With reduced motion the spinner is still shown, but it stands at angle 0 and asks for no
        // frames.
        if (reduce_) {
            set_animating(false);
        } else {
            const auto* status = deps_.status.data();
            // Frames are wanted only while the window is visible. The angle comes from elapsed
            // time and not from a frame count, so after a pause the spinner is where it would have
            // been anyway.
            set_animating(status && status->window_visible());
            if (now_ > *spinner_start_) {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now_ - *spinner_start_)
                        .count();
                // The remainder is taken on integers before the conversion to float, which keeps
                // the angle precise during a long wait. After one and a quarter turns the
                // remainder is a quarter of kTurn, and the angle is pi / 2.
                constexpr auto kTurn = static_cast<std::int64_t>(theme::kSpinnerTurnMs);
                angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(ms % kTurn) /
                        static_cast<float>(kTurn);
            }
        }
    } else {
        // Forgets the start so that the next sign-in spins from 0 again.
        spinner_start_.reset();
        set_animating(false);
    }

    const Rgb border = Rgb::lerp(theme::kWhite.with_alpha(0.1f), theme::kWhite.with_alpha(0.2f), h);
    // The opacity is applied to each part separately: here to the shadows, then to the fill, the
    // border alpha and the spinner colour. A newly added part needs the same factor or it will not
    // dim with the others.
    const auto shadows =
        paint::scale_shadow_alpha(draw::lerp_shadows(kLoginRest, kLoginHover, h), o);
    // The gradient switches at once with the hover flag, while the border and shadows ease along
    // h.
    draw::Element fill = draw::fill_canvas(
        {{draw::Fill::linear(
             135.0f, login_hovered_ ? std::span<const GradientStop>(theme::kGreyButtonHoverFill)
                                    : std::span<const GradientStop>(theme::kGreyButtonFill))},
         {},
         10,
         1,
         o});
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element content;
    if (signing_in) {
        // The dimming is mixed into the colour: white is laid over the panel colour at opacity o.
        const Rgb colour = Rgb::over(theme::kWhite, theme::kPanel, o);
        content = draw::paint_box([angle, colour](draw::PaintCx& cx, const QRectF& b) {
            auto& p = cx.painter();
            p.save();
            // Moves the origin to the centre of the box, turns and moves back, so the icon spins
            // in place. QPainter::rotate() takes degrees, hence the conversion from radians.
            p.translate(b.center());
            p.rotate(static_cast<qreal>(angle) * 180.0 / std::numbers::pi);
            p.translate(-b.center());
            cx.paint_svg("icons/spinner.svg", b, colour.hsla());
            p.restore();
        });
        content.id("login-spinner").w(px(18)).h(px(18)).flex_none();
    } else {
        const float s = static_cast<float>(window.devicePixelRatioF());
        // If the logo cannot be rasterised, the content stays an empty element that is still given
        // its 18 by 18 size, so the button keeps its layout.
        if (const auto& image = mark(logo_image_, QByteArray(kMicrosoftLogo), 18, s)) {
            content = raster(*image);
        }
        content.id("login-logo").w(px(18)).h(px(18)).flex_none();
    }

    const QPointer<state::auth::AuthStore> store = deps_.auth;
    const QPointer<PlayPanel> self(this);
    draw::Element button = draw::div();
    // The lift is a relative offset of up to 1 unit upwards, which leaves the neighbours where
    // they are.
    button.id("microsoft-login-btn")
        .relative()
        .top(px(-l))
        .flex_none()
        .w(px(44))
        .h(px(44))
        .flex()
        .items_center()
        .justify_center()
        .border(1, border.with_alpha(border.a * o).hsla())
        .rounded(10)
        .shadows(draw::outer_box_shadows(shadows))
        .cursor(signing_in ? Qt::ForbiddenCursor : Qt::PointingHandCursor)
        .child(std::move(fill))
        .child(std::move(content))
        .on_hover([self](bool hovered, draw::EventCx&) {
            if (!self || self->login_hovered_ == hovered) return;
            self->login_hovered_ = hovered;
            self->notify();
        })
        .on_click([store](const draw::MouseEvent&, draw::EventCx&) {
            if (store) store->sign_in();
        });
    draw::with_title_tooltip(button, "Войти через Microsoft");
    return button;
}

draw::Element PlayPanel::logout_button(draw::Canvas&) {
    // Hover drives only colours here: at h = 0.5 the border alpha is 0.325 and the background
    // alpha 0.05. At rest the background is fully transparent.
    const float h = sample(logout_hover_, logout_hovered_ ? 1.0f : 0.0f, reduce_);
    const QPointer<state::auth::AuthStore> auth = deps_.auth;
    const QPointer<PlayPanel> self(this);
    draw::Element button = draw::div();
    button.id("logout-btn")
        .flex_none()
        .w(px(42))
        .h(px(42))
        .flex()
        .items_center()
        .justify_center()
        .border(
            1,
            Rgb::lerp(theme::kDanger.with_alpha(0.15f), theme::kDanger.with_alpha(0.5f), h).hsla())
        .rounded(10)
        .bg(theme::kDanger.with_alpha(0.1f * h).hsla())
        .cursor_pointer()
        .child(draw::svg_icon("icons/logout.svg", 16, theme::kDanger))
        .on_hover([self](bool hovered, draw::EventCx&) {
            if (!self || self->logout_hovered_ == hovered) return;
            self->logout_hovered_ = hovered;
            self->notify();
        })
        .on_click([auth](const draw::MouseEvent&, draw::EventCx&) {
            if (auth) auth->logout();
        });
    draw::with_title_tooltip(button, "Выйти из аккаунта");
    return button;
}

}  // namespace zm_ui::views::play

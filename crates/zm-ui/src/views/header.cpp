/*
 * Draws the logo and the four link buttons, and prepares logo pictures that match the screen's
 * scale. Render first checks whether a picture pair for the current scale exists; if not, a worker
 * builds one and posts it back, and the view repaints with it. Until the first pair lands, the
 * plain asset is shown. A shared flag per decode marks whether its result is still wanted, and the
 * pictures and scales are changed only by the view itself, not by the worker. Hover looks come
 * from keyed animations, read on each render and driven by the pointer.
 */
#include "views/header.h"

#include <array>
#include <string>
#include <utility>

#include "draw/element_anim.h"
#include "draw/fill.h"
#include "draw/shadow.h"
#include "draw/widgets.h"
#include "theme.h"
#include "views/remote_image.h"
#include "zm_log/logger.h"
#include "zm_ui/sounds.h"

namespace zm_ui::views::header {

namespace {

using draw::pct;
using draw::px;
using draw::Rgb;

constexpr float kLogoWidth = 248.962662f;
constexpr float kLogoHeight = 60.0f;
constexpr QPointF kLogoCentre{124.481331, 30.0};
// The glow picture is 80 px wider and higher than the logo, 40 on each side, and shares its
// centre.
constexpr float kGlowWidth = 328.962646f;
constexpr float kGlowHeight = 140.0f;
// At full hover the logo is about 1.05 times its size, some 261.4 px wide instead of 249.
constexpr float kHoverGrowth = 0.0499999523f;
constexpr const char* kLogoAsset = "images/logo-full.png";

// The link buttons' looks, by index.
struct LinkLook {
    const char* id;
    const char* label;
    const char* icon;
    float width;
};
// Indexed by the numeric value of Link, so the rows must keep the order of that enum. The ids also
// serve as animation keys and must differ from each other.
constexpr std::array<LinkLook, 4> kLinks{{
    {"support-btn", "Проблемы с лаунчером?", "icons/wrench.svg", 199.0f},
    {"social-telegram", "Telegram", "icons/telegram.svg", 108.0f},
    {"social-wiki", "Wiki", "icons/wiki.svg", 80.0f},
    {"social-discord", "Discord", "icons/discord.svg", 99.0f},
}};

constexpr Rgb kSupportRed = Rgb::hex(0xb45050);
constexpr std::array<draw::GradientStop, 2> kSupportRest{
    {{kSupportRed.with_alpha(0.2f), 0.0f}, {Rgb::hex(0x963c3c, 0.15f), 1.0f}}};
constexpr std::array<draw::GradientStop, 2> kSupportHover{
    {{kSupportRed.with_alpha(0.35f), 0.0f}, {Rgb::hex(0x963c3c, 0.25f), 1.0f}}};
constexpr std::array<draw::GradientStop, 2> kWhiteSheen{
    {{theme::kWhite.with_alpha(0.05f), 0.0f}, {theme::kWhite.with_alpha(0.02f), 1.0f}}};
constexpr Rgb kButtonGround = Rgb::hex(0x0f0f0f, 0.45f);
constexpr Rgb kTelegramBlue = Rgb::hex(0x0088cc);
constexpr Rgb kWikiCyan = Rgb::hex(0x06b6d4);
constexpr Rgb kDiscordBlurple = Rgb::hex(0x5865f2);
constexpr Rgb kDiscordDeep = Rgb::hex(0x4752c4);

const std::array<draw::Shadow, 2> kLinkShadows{
    {{0, 2, 8, 0, theme::kBlack.with_alpha(0.2f), false},
     {0, 1, 0, 0, theme::kWhite.with_alpha(0.05f), true}}};

struct LinkColours {
    std::vector<draw::Fill> fills;
    Rgb border;
    Rgb text;
};

// t is the eased hover progress and on is the hover state itself. What depends on t fades; what
// depends on on switches at once, before t has moved. The fills are painted in list order, so
// later ones lie on top.
LinkColours link_colours(Link link, float t, bool on) {
    switch (link) {
        case Link::Support:
            // The two gradients are swapped by on, while border and text fade with t.
            return {{draw::Fill::linear(135.0f, on ? kSupportHover : kSupportRest)},
                    Rgb::lerp(kSupportRed.with_alpha(0.3f), kSupportRed.with_alpha(0.5f), t),
                    Rgb::lerp(Rgb::hex(0xc08080), Rgb::hex(0xd09090), t)};
        case Link::Telegram: {
            LinkColours c{{draw::Fill::solid(Rgb::lerp(kButtonGround, kTelegramBlue, t))},
                          Rgb::lerp(theme::kBorder, kTelegramBlue, t),
                          Rgb::lerp(theme::kText, theme::kWhite, t)};
            // The white sheen goes at once on hover while the blue fades in.
            if (!on) c.fills.push_back(draw::Fill::linear(135.0f, kWhiteSheen));
            return c;
        }
        case Link::Wiki:
            return {{draw::Fill::solid(kButtonGround), draw::Fill::linear(135.0f, kWhiteSheen)},
                    Rgb::lerp(theme::kBorder, kWikiCyan, t),
                    Rgb::lerp(theme::kText, kWikiCyan, t)};
        case Link::Discord:
            return {{draw::Fill::solid(Rgb::lerp(kDiscordBlurple, kDiscordDeep, t))},
                    Rgb::lerp(kDiscordBlurple, kDiscordDeep, t),
                    theme::kWhite};
    }
    return {};
}

}  // namespace

// Makes the switch visible from outside: Telegram has two layers at rest and one as soon as it is
// hovered, whatever t is.
std::size_t link_fill_layers(Link link, float t, bool on) {
    return link_colours(link, t, on).fills.size();
}

namespace {

draw::Element link_button(Link link, draw::Canvas& window) {
    const LinkLook& look = kLinks[static_cast<std::size_t>(link)];
    // The animation is looked up by the button's id, so its progress carries over although the
    // element is rebuilt on each render.
    const auto anim = draw::keyed_anim(window, look.id, theme::kHoverMs, draw::kEaseStandard);
    const float t = draw::anim_value(anim, window);
    const bool on = draw::anim_is_on(anim);
    LinkColours colours = link_colours(link, t, on);

    draw::FillCanvas ground;
    ground.fills = std::move(colours.fills);
    // The canvas gets the full list, inset line included, because the ground covers the button and
    // would hide an inset shadow painted beneath it.
    ground.shadows.assign(kLinkShadows.begin(), kLinkShadows.end());
    ground.radius = 10.0f;
    draw::Element fill = draw::fill_canvas(std::move(ground));
    fill.absolute().top(px(0)).left(px(0)).w(pct(100)).h(pct(100));

    draw::Element button = draw::div();
    button.id(look.id)
        .flex()
        .items_center()
        .gap(6)
        .padding({10, 16, 10, 16})
        .flex_none()
        .w(px(look.width))
        .border(1, colours.border.hsla())
        .rounded(10)
        .shadows(draw::outer_box_shadows(kLinkShadows))
        .text_size(12)
        .font_weight(500)
        .line_height(16)
        .text_colour(colours.text.hsla())
        .cursor_pointer()
        .child(std::move(fill))
        .child(draw::svg_icon(look.icon, 16, colours.text))
        .child(draw::text(look.label));
    // Hooks the pointer up to the same animation that was read above, so a hover shows from the
    // next render on.
    draw::on_hover_anim(button, anim);
    return button;
}

}  // namespace

HeaderView::HeaderView(HeaderDeps deps, QObject* parent)
    : draw::View(parent), deps_(std::move(deps)) {
    // One thread means that decodes run one after another, in the order they were started.
    pool_.setMaxThreadCount(1);
}

HeaderView::~HeaderView() {
    // The flag goes first so that a result already posted is dropped, then the wait makes sure
    // that no job is still running when the members are destroyed. A slow build therefore holds up
    // the destructor.
    if (decode_alive_) *decode_alive_ = false;
    pool_.waitForDone();
}

// Called on each render, so it must not start the same work twice. decode_scale_ holds the scale
// being decoded or the one that last failed; both block a new start. Moving from scale 1 to scale
// 2 starts one decode, and the old pair stays on show until it lands.
void HeaderView::ensure_logo(float scale) {
    const bool have = pair_ && pair_scale_ == scale;
    if (!have && decode_scale_ != scale) start_decode(scale);
}

void HeaderView::start_decode(float scale) {
    // Dropping the earlier decode: its result no longer lands.
    if (decode_alive_) *decode_alive_ = false;
    decode_alive_ = std::make_shared<bool>(true);
    decode_scale_ = scale;
    // The job works on copies and does not touch the view: self is only handed on to the posted
    // closure and looked at there. A missing builder gives an empty pair, which is treated as a
    // failed decode.
    pool_.start([build = deps_.build_logo, poster = deps_.poster, alive = decode_alive_,
                 self = QPointer<HeaderView>(this), scale] {
        LogoPair pair = build ? build(scale) : LogoPair{};
        if (!poster) return;
        poster([self, alive, scale, pair = std::move(pair)]() mutable {
            // Two separate cases: the view may have been destroyed, or a newer decode may have
            // replaced this one while its result was waiting.
            if (!self || !*alive) return;
            self->apply_logo(scale, std::move(pair));
        });
    });
}

void HeaderView::apply_logo(float scale, LogoPair pair) {
    decode_alive_.reset();
    decode_scale_.reset();
    // Both pictures must be present and non-null; half a pair counts as a failure, and an earlier
    // pair then stays in use.
    if (pair.normal && pair.hover && *pair.normal && *pair.hover) {
        if (pair_) {
            // The old pictures are set aside instead of being released here, and the next render
            // lets them go.
            superseded_.push_back(std::move(pair_->normal));
            superseded_.push_back(std::move(pair_->hover));
        }
        pair_ = Pair{std::move(*pair.normal), std::move(*pair.hover)};
        pair_scale_ = scale;
    } else {
        zm_log::error("[UI] Failed to decode {}", kLogoAsset);
        // Kept: no further attempt at this scale.
        decode_scale_ = scale;
    }
    notify();
}

// Stacks the glow under the logo and sizes both about one fixed centre, so growing on hover does
// not shift the layout: the container keeps the rest size.
draw::Element HeaderView::logo(draw::Canvas& window) {
    const auto anim = draw::keyed_anim(window, "brand-logo", 300, draw::kEase);
    const float t = draw::anim_value(anim, window);
    const float s = 1.0f + kHoverGrowth * t;

    const auto centred = [](draw::Element& e, float w, float h) {
        e.absolute()
            .left(px(static_cast<float>(kLogoCentre.x()) - w / 2.0f))
            .top(px(static_cast<float>(kLogoCentre.y()) - h / 2.0f))
            .w(px(w))
            .h(px(h));
    };
    draw::Element container = draw::div();
    container.relative().flex_none().w(px(kLogoWidth)).h(px(kLogoHeight));
    // The two glows cross-fade: t = 0.3 shows the rest glow at 0.7 and the hover glow at 0.3. At
    // either end only one of them is added.
    if (t < 0.999f) {
        draw::Element glow = draw::image("fx/logo-full-glow.png");
        centred(glow, kGlowWidth * s, kGlowHeight * s);
        glow.id("brand-logo-glow").opacity(1.0f - t);
        container.child(std::move(glow));
    }
    if (t > 0.0f) {
        draw::Element glow = draw::image("fx/logo-full-glow-hover.png");
        centred(glow, kGlowWidth * s, kGlowHeight * s);
        glow.id("brand-logo-glow-hover").opacity(t);
        container.child(std::move(glow));
    }

    draw::Element picture;
    float w = kLogoWidth * s;
    float h = kLogoHeight * s;
    if (!pair_) {
        picture = draw::image(kLogoAsset);
    } else {
        // At rest and at full hover the size comes from the picture's own pixels, so that each one
        // falls on one device pixel: 523 px at scale 2 gives 261.5. In between, the normal picture
        // is stretched by s. Dividing by pair_scale_, not the window's scale, keeps the size right
        // while a new pair is being decoded.
        const bool rest = t <= 0.0f;
        const bool full = t > 0.999f;
        const images::SharedImage& shown = full ? pair_->hover : pair_->normal;
        if (rest || full) {
            const QSize px_size = shown->size();
            w = static_cast<float>(px_size.width()) / pair_scale_;
            h = static_cast<float>(px_size.height()) / pair_scale_;
        }
        picture = remote_image("brand-logo-img", shown, 0.0f, ObjectFit::Fill);
    }
    picture.w(pct(100)).h(pct(100));
    draw::Element box = draw::div();
    box.id("brand-logo");
    centred(box, w, h);
    box.child(std::move(picture));
    // The hover area is the logo's box, not the wider glow around it.
    draw::on_hover_anim(box, anim);
    container.child(std::move(box));
    return container;
}

draw::Element HeaderView::render(draw::Canvas& window) {
    // Frees the pictures set aside by apply_logo() before this frame is built from the current
    // pair.
    superseded_.clear();
    // Has to come before logo() is called below; the ratio is read each time because the window
    // may move to another screen.
    ensure_logo(static_cast<float>(window.devicePixelRatioF()));

    draw::Element links = draw::div();
    links.flex().flex_none().gap(8);
    for (const Link link : {Link::Support, Link::Telegram, Link::Wiki, Link::Discord}) {
        draw::Element button = link_button(link, window);
        if (link == Link::Support) {
            button.on_click([overlay = deps_.overlay, play = deps_.play_sound](
                                const draw::MouseEvent&, draw::EventCx&) {
                if (play) play(sound::SoundKind::Click);
                if (overlay) overlay->open(state::overlay::ModalKind::Support);
            });
        } else {
            const std::string& url = link == Link::Telegram ? deps_.links.telegram_channel
                                     : link == Link::Wiki   ? deps_.links.wiki
                                                            : deps_.links.discord_invite;
            // Capturing url copies the string it refers to, so the handler stays valid without the
            // view's links. The sound and the opener are each tested, since either may be unset.
            button.on_click([url, open = deps_.open_url, play = deps_.play_sound](
                                const draw::MouseEvent&, draw::EventCx&) {
                if (play) play(sound::SoundKind::Redirect);
                if (open) open(url);
            });
        }
        links.child(std::move(button));
    }

    draw::Element root = draw::div();
    root.id("header-view")
        .size_full()
        .flex()
        .justify(draw::Justify::SpaceBetween)
        .items_center()
        .child(logo(window))
        .child(std::move(links));
    return root;
}

}  // namespace zm_ui::views::header

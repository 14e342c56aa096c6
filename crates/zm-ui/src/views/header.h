#pragma once

#include <QPointer>
#include <QThreadPool>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "views/url_opener.h"
#include "views/view_deps.h"
#include "zm_rt/future.h"
#include "zm_ui/draw/canvas.h"
#include "zm_ui/draw/view.h"
#include "zm_ui/images/image.h"
#include "zm_ui/state/overlay.h"
#include "zm_ui/support_contacts.h"

namespace zm_ui::views::header {

// The brand logo at rest and at full hover, each at the device-pixel size it
// is drawn at; both none when the asset is missing or does not decode.
struct LogoPair {
    std::optional<images::SharedImage> normal;
    std::optional<images::SharedImage> hover;
};

// The header logo for a scale factor: "images/logo-full.png" resampled (Lanczos,
// radius 3) to 248.96266 × 60 and 261.4108 × 62.999996 logical pixels times the
// scale, each side rounded and at least 1. Runs off the interface thread.
LogoPair build_logo(float scale);

using LogoBuilder = std::function<LogoPair(float scale)>;

// The header's four link buttons, left to right.
enum class Link : std::uint8_t { Support = 0, Telegram = 1, Wiki = 2, Discord = 3 };

// How many fill layers a link button paints at hover value t with its hover
// flag `on` (Telegram drops its white sheen the moment it is hovered).
std::size_t link_fill_layers(Link link, float t, bool on);

// What the header reads and starts.
struct HeaderDeps {
    QPointer<state::overlay::OverlayStore> overlay;
    PlaySound play_sound;
    OpenUrl open_url;
    CommunityLinks links;
    // Where the logo's decode reports back (the main thread).
    zm_rt::Poster poster;
    LogoBuilder build_logo = header::build_logo;
};

// The bar at the top of the main window: the brand logo, which grows and
// changes its glow under the pointer, and the support and community links.
class HeaderView : public draw::View {
    Q_OBJECT

  public:
    explicit HeaderView(HeaderDeps deps, QObject* parent = nullptr);
    ~HeaderView() override;

    draw::Element render(draw::Canvas& window) override;

    // Starts the logo's decode for a scale factor unless a pair for it exists,
    // or its decode runs or failed (render calls it with the window's factor).
    void ensure_logo(float scale);
    // Waits for a running decode; its result lands through the poster.
    void wait_for_decode() { pool_.waitForDone(); }

    bool has_logo() const { return pair_.has_value(); }
    std::optional<float> logo_scale() const {
        return pair_ ? std::optional<float>(pair_scale_) : std::nullopt;
    }
    std::optional<float> decode_slot() const { return decode_scale_; }
    bool decoding() const { return decode_alive_ != nullptr; }

  private:
    struct Pair {
        images::SharedImage normal;
        images::SharedImage hover;
    };

    void start_decode(float scale);
    void apply_logo(float scale, LogoPair pair);
    draw::Element logo(draw::Canvas& window);

    HeaderDeps deps_;
    std::optional<Pair> pair_;
    float pair_scale_ = 0.0f;
    // The scale of the decode running, or of the one that failed (no retry there).
    std::optional<float> decode_scale_;
    // Cleared to drop the running decode's result.
    std::shared_ptr<bool> decode_alive_;
    // Pictures replaced by a newer pair, let go at the next render.
    std::vector<images::SharedImage> superseded_;
    // The logo's decode (one thread), waited for when the view goes.
    QThreadPool pool_;
};

}  // namespace zm_ui::views::header

#pragma once

#include <QImage>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zm_ui::splash {

// The splash window's embedded pictures, decoded once: the first frame draws
// them and the logo build composes from the same decoding. A missing or broken
// picture is left out (or null), and whoever draws it decodes its own.
struct SplashArt {
    // As the canvas keeps them (draw::AssetCache::drawable), by asset path.
    std::vector<std::pair<std::string_view, QImage>> drawable;
    // The logo's halo ("fx/logo-glow-splash.png") and mark ("images/logo.png")
    // as decoded, with straight alpha, for composing the logo.
    QImage logo_glow;
    QImage logo;
};

// An embedded picture as decoded (straight alpha); null when missing or broken.
QImage decode_art_asset(std::string_view path);

SplashArt decode_splash_art();

// Decodes the splash art on its own thread from construction on, so that the
// decoding overlaps the rest of the interface's start. The loader owns the
// thread: take() or the destructor joins it. Construct it once the application
// object exists: image decoding reads the application's plugin paths.
class SplashArtLoader {
  public:
    SplashArtLoader();
    ~SplashArtLoader();
    SplashArtLoader(const SplashArtLoader&) = delete;
    SplashArtLoader& operator=(const SplashArtLoader&) = delete;

    // Waits for the decoding and hands the pictures over; null on a later call.
    std::shared_ptr<const SplashArt> take();

  private:
    std::shared_ptr<SplashArt> art_;
    std::thread thread_;
};

}  // namespace zm_ui::splash

#pragma once

#include <QImage>
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "zm_platform/joining_thread.h"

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

// Decodes the splash art on threads of its own from construction on, so that
// the decoding overlaps the rest of the interface's start. The loader owns the
// threads: take() or the destructor joins them. Construct it once the
// application object exists: image decoding reads the application's plugin paths.
class SplashArtLoader {
  public:
    static constexpr std::size_t kPictureCount = 4;

    SplashArtLoader();
    ~SplashArtLoader();
    SplashArtLoader(const SplashArtLoader&) = delete;
    SplashArtLoader& operator=(const SplashArtLoader&) = delete;

    // Waits for the decoding and hands the pictures over; null on a later call.
    std::shared_ptr<const SplashArt> take();

  private:
    // One picture as decoded and as drawn; both null when missing or broken.
    struct Picture {
        QImage decoded;
        QImage drawable;
        void decode(std::string_view path);
    };
    using Pictures = std::array<Picture, kPictureCount>;

    static SplashArt assemble(const Pictures& pictures);
    void join();

    // Each thread fills its own pictures; nothing else touches them until joined.
    std::unique_ptr<Pictures> pictures_;
    std::vector<zm_platform::JoiningThread> threads_;
};

}  // namespace zm_ui::splash

#include "splash_art.h"

#include "side_thread.h"
#include "zm_ui/assets.h"
#include "zm_ui/draw/asset_cache.h"

namespace zm_ui::splash {

namespace {

// The splash's pictures; the last two make up the logo.
constexpr std::array<std::string_view, SplashArtLoader::kPictureCount> kPictures{
    "fx/tint-splash.png", "fx/glow-splash.png", "fx/logo-glow-splash.png", "images/logo.png"};
constexpr std::size_t kTint = 0;
constexpr std::size_t kGlow = 1;
constexpr std::size_t kLogoGlow = 2;
constexpr std::size_t kLogo = 3;

}  // namespace

QImage decode_art_asset(std::string_view path) {
    const auto bytes = assets::EmbeddedAssets{}.load(path);
    return bytes ? draw::AssetCache::read(*bytes, path) : QImage();
}

void SplashArtLoader::Picture::decode(std::string_view path) {
    decoded = decode_art_asset(path);
    if (!decoded.isNull()) drawable = draw::AssetCache::drawable(decoded);
}

SplashArt SplashArtLoader::assemble(const Pictures& pictures) {
    SplashArt art;
    for (std::size_t i = 0; i < kPictures.size(); ++i) {
        if (!pictures[i].decoded.isNull())
            art.drawable.emplace_back(kPictures[i], pictures[i].drawable);
    }
    art.logo_glow = pictures[kLogoGlow].decoded;
    art.logo = pictures[kLogo].decoded;
    return art;
}

SplashArtLoader::SplashArtLoader() : pictures_(std::make_unique<Pictures>()) {
    // Two threads: the logo, the largest picture, alone, and the other three,
    // which together take about as long. The wait is then half the sum; more
    // threads would not shorten it but add to what the start has to set up.
    Pictures* pictures = pictures_.get();
    threads_.push_back(run_on_side_thread(
        "zm-splash-art", [pictures] { (*pictures)[kLogo].decode(kPictures[kLogo]); }));
    threads_.push_back(run_on_side_thread("zm-splash-art", [pictures] {
        for (const std::size_t i : {kTint, kGlow, kLogoGlow}) (*pictures)[i].decode(kPictures[i]);
    }));
}

SplashArtLoader::~SplashArtLoader() {
    join();
}

void SplashArtLoader::join() {
    for (auto& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
}

std::shared_ptr<const SplashArt> SplashArtLoader::take() {
    join();
    if (!pictures_) return nullptr;
    auto art = std::make_shared<const SplashArt>(assemble(*pictures_));
    pictures_.reset();
    return art;
}

}  // namespace zm_ui::splash

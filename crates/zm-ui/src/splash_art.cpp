#include "zm_ui/splash_art.h"

#include <system_error>

#include "zm_ui/assets.h"
#include "zm_ui/draw/asset_cache.h"

namespace zm_ui::splash {

QImage decode_art_asset(std::string_view path) {
    const auto bytes = assets::EmbeddedAssets{}.load(path);
    return bytes ? draw::AssetCache::read(*bytes, path) : QImage();
}

SplashArt decode_splash_art() {
    SplashArt art;
    art.logo_glow = decode_art_asset("fx/logo-glow-splash.png");
    art.logo = decode_art_asset("images/logo.png");
    const std::pair<std::string_view, QImage> pictures[] = {
        {"fx/tint-splash.png", decode_art_asset("fx/tint-splash.png")},
        {"fx/glow-splash.png", decode_art_asset("fx/glow-splash.png")},
        {"fx/logo-glow-splash.png", art.logo_glow},
        {"images/logo.png", art.logo},
    };
    for (const auto& [path, picture] : pictures) {
        if (!picture.isNull()) art.drawable.emplace_back(path, draw::AssetCache::drawable(picture));
    }
    return art;
}

SplashArtLoader::SplashArtLoader() : art_(std::make_shared<SplashArt>()) {
    try {
        thread_ = std::thread([art = art_] { *art = decode_splash_art(); });
    } catch (const std::system_error&) {
        *art_ = decode_splash_art();  // no thread to spare: decoded here instead
    }
}

SplashArtLoader::~SplashArtLoader() {
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const SplashArt> SplashArtLoader::take() {
    if (thread_.joinable()) thread_.join();
    return std::move(art_);
}

}  // namespace zm_ui::splash

#pragma once

#include <array>
#include <string>
#include <vector>

// Where this launcher is deployed: its hosts, pins, signing key and trust roots.
// The entry reads the compiled values once and hands this value down; no
// component below the entry reads the compiled settings itself, so a test can
// build a deployment of its own.
namespace zm_deploy {

// The Microsoft sign-in: the public OAuth client, the hosts of the token chain,
// and the fixed salt and initialisation vector of the encrypted account store.
struct MicrosoftAuth {
    std::string client_id;           // the public client's GUID; no secret exists
    std::string login_host;          // authorisation and token endpoints
    std::string xbox_user_host;      // Xbox Live user authentication
    std::string xsts_host;           // XSTS authorisation
    std::string xbox_auth_host;      // Xbox Live authentication itself (the relying party)
    std::string game_services_host;  // the game services' login and profile
    std::string safe_storage_salt;   // 9 bytes
    std::string safe_storage_iv;     // 16 bytes
};

// The game vendor's public services behind a player's skin head.
struct SkinServices {
    std::string profile_api_base_url;          // https origin: nickname to profile id
    std::string session_service_base_url;      // https origin: profile id to skin textures
    std::array<std::string, 2> texture_hosts;  // the only hosts a skin image comes from
};

// The project's support contacts, which the support dialog copies.
struct SupportContacts {
    std::string telegram_handle;  // with its leading '@'
    std::string discord_name;
};

// The project's pages in the community: https addresses.
struct CommunityLinks {
    std::string telegram_channel;
    std::string wiki;
    std::string discord_invite;
};

struct Deployment {
    std::string launcher_version;
    // A development build talks to the local demo server; only it honours
    // ZM_DEV_CONNECT_TO.
    bool development_build = false;

    // The https origin of the launcher API (no trailing '/'); its host is the
    // pinned host.
    std::string api_base_url;
    // Pins of the API host's leaf: the certificate's SHA-256, then three SHA-256
    // digests of its SubjectPublicKeyInfo, tried in this order (lower-case hex).
    std::string cert_pin;
    std::array<std::string, 3> key_pins;

    // Base64 DER SubjectPublicKeyInfo of the Ed448 key that signs every document.
    std::string signing_public_key;

    // Domains that downloads named by signed documents may come from, in this
    // order: the project's own domain, the vendor's two domains, the mod loader's.
    std::vector<std::string> allowed_download_domains;

    // The vendor's version-data, library and asset-object hosts, which fall back
    // to the mirror on the API host.
    std::array<std::string, 3> mirrored_hosts;

    SkinServices skin_services;

    // The host name of the project's main game server, without a port: quick
    // play joins it when the server selection gave no usable address.
    std::string default_server_address;

    // The project's copyright notice (year and holder) the main window's footer
    // shows before the slogan.
    std::string copyright_notice;

    SupportContacts support;

    // The project's community pages the main window's header opens.
    CommunityLinks community;

    // The root certificates trusted for every TLS connection (PEM).
    std::string root_certificates_pem;

    MicrosoftAuth microsoft_auth;

    // Where asset objects are fetched from: the asset-object host.
    std::string asset_base_url() const { return "https://" + mirrored_hosts[2] + "/"; }
};

}  // namespace zm_deploy

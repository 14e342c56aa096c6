# The deployment values: cache settings, their development defaults and the
# checks a release build must pass. Included by config/CMakeLists.txt; kept apart
# so the checks can be configured on their own (config/tests).
#
# The development defaults (dev and ci presets) point every host at the local
# demo server and use the test PKI and the test signing key from tests/support.
# A release build (ZM_RELEASE=ON) has no defaults for any host, pin or key:
# configuring stops until each is given.
option(ZM_RELEASE "Release build: the project's deployment values must be given" OFF)

include(${CMAKE_CURRENT_LIST_DIR}/dev-pins.cmake)         # ZM_DEV_CERT_PIN, ZM_DEV_KEY_PINS
include(${CMAKE_CURRENT_LIST_DIR}/dev-signing-key.cmake)  # ZM_DEV_SIGNING_PUBLIC_KEY

if(ZM_RELEASE)
    set(ZM_DEVELOPMENT_BUILD false)
    set(_dev_api "")
    set(_dev_cert_pin "")
    set(_dev_key_pins "")
    set(_dev_key "")
    set(_dev_roots "")
    set(_dev_project_domain "")
    set(_dev_vendor_domains "")
    set(_dev_modloader_domain "")
    set(_dev_mirrored_hosts "")
    set(_dev_game_server "")
    set(_dev_profile_api "")
    set(_dev_session_service "")
    set(_dev_texture_hosts "")
    # The public sign-in services; only the client id is the project's own.
    set(_dev_ms_client_id "")
    set(_dev_ms_login_host "login.live.com")
    set(_dev_xbl_user_host "user.auth.xboxlive.com")
    set(_dev_xsts_host "xsts.auth.xboxlive.com")
    set(_dev_xbl_auth_host "auth.xboxlive.com")
    set(_dev_game_services_host "api.minecraftservices.com")
else()
    set(ZM_DEVELOPMENT_BUILD true)
    set(_dev_api "https://launcher.zelmora.test")
    set(_dev_cert_pin "${ZM_DEV_CERT_PIN}")
    set(_dev_key_pins "${ZM_DEV_KEY_PINS}")
    set(_dev_key "${ZM_DEV_SIGNING_PUBLIC_KEY}")
    get_filename_component(_dev_roots "${CMAKE_CURRENT_LIST_DIR}/../tests/support/pki/test-ca.pem"
        ABSOLUTE)
    set(_dev_project_domain "zelmora.test")
    set(_dev_vendor_domains "minecraft.test;mojang.test")
    set(_dev_modloader_domain "fabricmc.test")
    set(_dev_mirrored_hosts
        "piston-meta.mojang.test;libraries.minecraft.test;resources.download.minecraft.test")
    set(_dev_game_server "play.zelmora.test")
    set(_dev_profile_api "https://api.mojang.test")
    set(_dev_session_service "https://sessionserver.mojang.test")
    set(_dev_texture_hosts "textures.minecraft.test;skins.minecraft.test")
    set(_dev_ms_client_id "00000000-0000-4000-8000-000000000de0")
    # Names the test certificate already covers.
    set(_dev_ms_login_host "login.zelmora.test")
    set(_dev_xbl_user_host "xbl-user.zelmora.test")
    set(_dev_xsts_host "xsts.zelmora.test")
    set(_dev_xbl_auth_host "xbl.zelmora.test")
    set(_dev_game_services_host "api.minecraft.test")
endif()

# Empty cache values mean "the development default"; the defaults are not
# cached themselves, so regenerating the test PKI or key needs no fresh cache,
# and a release build never inherits a test host from them.
set(ZM_API_BASE_URL "" CACHE STRING "https origin of the launcher API (no trailing /)")
set(ZM_CERT_PIN "" CACHE STRING
    "SHA-256 (lower-case hex) of the launcher API host's leaf certificate (DER)")
set(ZM_KEY_PINS "" CACHE STRING
    "Three SHA-256 (lower-case hex) pins of the leaf's SubjectPublicKeyInfo, ;-separated")
set(ZM_SIGNING_PUBLIC_KEY "" CACHE STRING
    "Base64 DER SubjectPublicKeyInfo of the Ed448 key that signs documents")
set(ZM_ROOT_CERTS_FILE "" CACHE FILEPATH "PEM bundle of the root certificates built into the launcher")
set(ZM_PROJECT_DOMAIN "" CACHE STRING
    "The project's own domain; the launcher API lives on its sub-domains")
set(ZM_VENDOR_DOMAINS "" CACHE STRING "The two domains of the game vendor, ;-separated")
set(ZM_MODLOADER_DOMAIN "" CACHE STRING
    "The domain of the mod loader whose files the manifests name")
set(ZM_MIRRORED_HOSTS "" CACHE STRING
    "The vendor's version-data, library and asset-object hosts, mirrored on the API host, ;-separated")
set(ZM_PROFILE_API_BASE_URL "" CACHE STRING
    "https origin of the game vendor's profile API (nickname to profile id)")
set(ZM_SESSION_SERVICE_BASE_URL "" CACHE STRING
    "https origin of the game vendor's session service (profile id to skin textures)")
set(ZM_TEXTURE_HOSTS "" CACHE STRING
    "The game vendor's two skin-texture host names, ;-separated")

set(ZM_DEFAULT_SERVER_ADDRESS "" CACHE STRING
    "Host name (no port) of the project's main game server: quick play joins it when no server was chosen")
set(ZM_MS_CLIENT_ID "" CACHE STRING "The Microsoft OAuth public client id (a 36-character GUID)")
set(ZM_MS_LOGIN_HOST "" CACHE STRING "The Microsoft account sign-in host (authorise and token)")
set(ZM_XBL_USER_HOST "" CACHE STRING "The Xbox Live user-authentication host")
set(ZM_XSTS_HOST "" CACHE STRING "The XSTS authorisation host")
set(ZM_XBL_AUTH_HOST "" CACHE STRING "The Xbox Live authentication host (its relying party)")
set(ZM_GAME_SERVICES_HOST "" CACHE STRING "The game services' API host (login and profile)")
set(ZM_COPYRIGHT_NOTICE "© 2026 Zelmora" CACHE STRING
    "The project's copyright notice (year and holder) shown in the main window's footer")
# The support contacts the support dialog copies; the defaults are made up for
# development builds.
set(ZM_SUPPORT_TELEGRAM_HANDLE "@zelmora_help_dev" CACHE STRING
    "The support contact's Telegram handle, with its leading @")
set(ZM_SUPPORT_DISCORD_NAME "zelmora.help.dev" CACHE STRING
    "The support contact's Discord user name")
# The community links of the main window's header; the defaults are made up for
# development builds.
set(ZM_TELEGRAM_CHANNEL_URL "https://t.me/zelmora_dev" CACHE STRING
    "The project's Telegram channel link (https)")
set(ZM_WIKI_URL "https://wiki.zelmora.dev" CACHE STRING "The project's wiki address (https)")
set(ZM_DISCORD_INVITE_URL "https://discord.gg/zelmora-dev" CACHE STRING
    "The project's Discord invite link (https)")
# The account store's key derivation salt and CBC initialisation vector, as hex.
# The defaults are the 1.x store's: "saltysalt" and sixteen spaces.
set(ZM_SAFE_STORAGE_SALT_HEX "73616c747973616c74" CACHE STRING
    "The account store's 9-byte key-derivation salt (hex)")
set(ZM_SAFE_STORAGE_IV_HEX "20202020202020202020202020202020" CACHE STRING
    "The account store's 16-byte initialisation vector (hex)")

macro(zm_setting name default)
    if("${${name}}" STREQUAL "")
        set(${name} "${default}")
    endif()
endmacro()
zm_setting(ZM_API_BASE_URL "${_dev_api}")
zm_setting(ZM_CERT_PIN "${_dev_cert_pin}")
zm_setting(ZM_KEY_PINS "${_dev_key_pins}")
zm_setting(ZM_SIGNING_PUBLIC_KEY "${_dev_key}")
zm_setting(ZM_ROOT_CERTS_FILE "${_dev_roots}")
zm_setting(ZM_PROJECT_DOMAIN "${_dev_project_domain}")
zm_setting(ZM_VENDOR_DOMAINS "${_dev_vendor_domains}")
zm_setting(ZM_MODLOADER_DOMAIN "${_dev_modloader_domain}")
zm_setting(ZM_MIRRORED_HOSTS "${_dev_mirrored_hosts}")
zm_setting(ZM_DEFAULT_SERVER_ADDRESS "${_dev_game_server}")
zm_setting(ZM_PROFILE_API_BASE_URL "${_dev_profile_api}")
zm_setting(ZM_SESSION_SERVICE_BASE_URL "${_dev_session_service}")
zm_setting(ZM_TEXTURE_HOSTS "${_dev_texture_hosts}")
zm_setting(ZM_MS_CLIENT_ID "${_dev_ms_client_id}")
zm_setting(ZM_MS_LOGIN_HOST "${_dev_ms_login_host}")
zm_setting(ZM_XBL_USER_HOST "${_dev_xbl_user_host}")
zm_setting(ZM_XSTS_HOST "${_dev_xsts_host}")
zm_setting(ZM_XBL_AUTH_HOST "${_dev_xbl_auth_host}")
zm_setting(ZM_GAME_SERVICES_HOST "${_dev_game_services_host}")

set(_zm_required ZM_API_BASE_URL ZM_CERT_PIN ZM_KEY_PINS ZM_SIGNING_PUBLIC_KEY ZM_ROOT_CERTS_FILE
    ZM_PROJECT_DOMAIN ZM_VENDOR_DOMAINS ZM_MODLOADER_DOMAIN ZM_MIRRORED_HOSTS
    ZM_DEFAULT_SERVER_ADDRESS ZM_MS_CLIENT_ID ZM_PROFILE_API_BASE_URL ZM_SESSION_SERVICE_BASE_URL
    ZM_TEXTURE_HOSTS)
foreach(var IN LISTS _zm_required)
    if("${${var}}" STREQUAL "")
        message(FATAL_ERROR "${var} must be set for this build (see config/settings.cmake)")
    endif()
endforeach()

if(ZM_RELEASE)
    # A cache first configured for development still holds the test hosts.
    foreach(var ZM_API_BASE_URL ZM_PROJECT_DOMAIN ZM_VENDOR_DOMAINS ZM_MODLOADER_DOMAIN
            ZM_MIRRORED_HOSTS ZM_DEFAULT_SERVER_ADDRESS ZM_MS_LOGIN_HOST ZM_XBL_USER_HOST
            ZM_XSTS_HOST ZM_XBL_AUTH_HOST ZM_GAME_SERVICES_HOST ZM_PROFILE_API_BASE_URL
            ZM_SESSION_SERVICE_BASE_URL ZM_TEXTURE_HOSTS)
        if("${${var}}" MATCHES "\\.test(/|:|;|$)")
            message(FATAL_ERROR "${var} names a .test host, which a release build must not use")
        endif()
    endforeach()
endif()

function(zm_expect_count list_var count)
    list(LENGTH ${list_var} n)
    if(NOT n EQUAL ${count})
        message(FATAL_ERROR "${list_var} must hold exactly ${count} values")
    endif()
endfunction()
zm_expect_count(ZM_VENDOR_DOMAINS 2)
zm_expect_count(ZM_KEY_PINS 3)
zm_expect_count(ZM_MIRRORED_HOSTS 3)
zm_expect_count(ZM_TEXTURE_HOSTS 2)
# Compiled in as string literals: an https origin, and bare host names.
foreach(var ZM_PROFILE_API_BASE_URL ZM_SESSION_SERVICE_BASE_URL)
    if(NOT "${${var}}" MATCHES "^https://[A-Za-z0-9.:-]+$")
        message(FATAL_ERROR "${var} must be an https origin without a path")
    endif()
endforeach()
foreach(host IN LISTS ZM_TEXTURE_HOSTS)
    if(NOT host MATCHES "^[A-Za-z0-9.-]+$")
        message(FATAL_ERROR "ZM_TEXTURE_HOSTS must hold bare host names")
    endif()
endforeach()
# The game takes it as a quick-play address: a bare host name.
if(NOT ZM_DEFAULT_SERVER_ADDRESS MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "ZM_DEFAULT_SERVER_ADDRESS must be a host name without a port")
endif()

# Compiled in as a string literal: one line of text without quotes or backslashes.
if(ZM_COPYRIGHT_NOTICE MATCHES "[\"\\\n]" OR ZM_COPYRIGHT_NOTICE STREQUAL "")
    message(FATAL_ERROR "ZM_COPYRIGHT_NOTICE must be one line without quotes or backslashes")
endif()
# Shown in a notice and searched for in the messengers: a bare handle or name.
if(NOT ZM_SUPPORT_TELEGRAM_HANDLE MATCHES "^@[A-Za-z0-9_]+$")
    message(FATAL_ERROR "ZM_SUPPORT_TELEGRAM_HANDLE must be @ followed by letters, digits or _")
endif()
if(NOT ZM_SUPPORT_DISCORD_NAME MATCHES "^[a-z0-9._]+$")
    message(FATAL_ERROR "ZM_SUPPORT_DISCORD_NAME must be lower-case letters, digits, . or _")
endif()
# Opened in the browser and compiled in as string literals: plain https addresses.
foreach(var ZM_TELEGRAM_CHANNEL_URL ZM_WIKI_URL ZM_DISCORD_INVITE_URL)
    if(NOT "${${var}}" MATCHES "^https://[A-Za-z0-9.-]+(/[A-Za-z0-9._~/+-]*)?$")
        message(FATAL_ERROR "${var} must be a plain https address")
    endif()
endforeach()

string(LENGTH "${ZM_MS_CLIENT_ID}" _client_id_length)
if(NOT _client_id_length EQUAL 36)
    message(FATAL_ERROR "ZM_MS_CLIENT_ID must be a 36-character GUID")
endif()
foreach(pair "ZM_SAFE_STORAGE_SALT_HEX;18" "ZM_SAFE_STORAGE_IV_HEX;32")
    list(GET pair 0 var)
    list(GET pair 1 digits)
    if(NOT "${${var}}" MATCHES "^[0-9a-fA-F]+$")
        message(FATAL_ERROR "${var} must be hexadecimal")
    endif()
    string(LENGTH "${${var}}" n)
    if(NOT n EQUAL digits)
        message(FATAL_ERROR "${var} must hold exactly ${digits} hexadecimal digits")
    endif()
endforeach()

list(GET ZM_VENDOR_DOMAINS 0 ZM_VENDOR_DOMAIN_1)
list(GET ZM_VENDOR_DOMAINS 1 ZM_VENDOR_DOMAIN_2)
list(GET ZM_KEY_PINS 0 ZM_KEY_PIN_1)
list(GET ZM_KEY_PINS 1 ZM_KEY_PIN_2)
list(GET ZM_KEY_PINS 2 ZM_KEY_PIN_3)
list(GET ZM_MIRRORED_HOSTS 0 ZM_MIRRORED_HOST_1)
list(GET ZM_MIRRORED_HOSTS 1 ZM_MIRRORED_HOST_2)
list(GET ZM_MIRRORED_HOSTS 2 ZM_MIRRORED_HOST_3)
list(GET ZM_TEXTURE_HOSTS 0 ZM_TEXTURE_HOST_1)
list(GET ZM_TEXTURE_HOSTS 1 ZM_TEXTURE_HOST_2)

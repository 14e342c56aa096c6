#pragma once

// The records the command interface carries: plain values, no behaviour.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zm_core {

// The interface reports the first three; Closed means the launcher has no window.
enum class WindowState : std::uint8_t {
    ShownActive = 0,
    ShownInactive = 1,
    Hidden = 2,
    Closed = 3
};

enum class ShutdownReason : std::uint8_t {
    WindowClosed = 0,
    UpdateStarted = 1,
    Uninstall = 2,
    GameFinished = 3,
    Relaunch = 4,
    AppQuit = 5,
};
const char* shutdown_reason_name(ShutdownReason reason);

enum class GpuPreference : std::uint8_t { Default = 0, Integrated = 1, Discrete = 2 };

struct LaunchRequest {
    std::string username;
    std::uint32_t ram = 0;  // MB; 0 lets the launch choose
    bool auto_connect = false;
    bool reopen_launcher = false;
    GpuPreference gpu_preference = GpuPreference::Default;
};

// The start-up check's answer. Online and Offline both open the main window;
// Failed carries the text of a fatal start-up error (the core has shown its
// own alert for it).
struct StartupOutcome {
    enum class Kind : std::uint8_t { Online = 0, Offline = 1, UpdateStarted = 2, Failed = 3 };
    Kind kind = Kind::Online;
    bool start_command_missing = false;     // Offline: no saved start command
    std::chrono::nanoseconds quit_after{};  // UpdateStarted: quit after this delay
    std::string message;                    // Failed
};

struct ReconnectStatus {
    bool active = false;
    std::uint32_t seconds_left = 0;
    std::uint32_t interval_secs = 30;
    std::optional<std::chrono::nanoseconds> next_attempt_in;  // present while active
};

struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogOptions {
    std::string title;
    std::vector<FileDialogFilter> filters;
    std::optional<std::string> start_folder;
    bool pick_folder = false;
};

// Any value other than KeepSettings is treated as All.
enum class UninstallMode : std::uint8_t { KeepSettings = 0, All = 1 };

struct ChangelogResponse {
    std::string version;
    std::string title;
    std::string subtitle;
    std::string date;
    bool important = false;
    std::string content;
};

struct ChangelogSummaryDto {
    std::string version;
    std::string title;
    std::string subtitle;
    std::string date;
    bool important = false;
};

struct NewsVideo {
    std::string url;
    std::string src;  // the same URL again, as the news column reads it
    std::optional<std::string> filename;
};

// An attachment that is not a picture by its media type.
struct NewsFile {
    std::string url;
    std::optional<std::string> filename;
    std::uint64_t size = 0;
};

// One news post, ready for display.
struct NewsItem {
    std::string id;
    std::string title;
    std::string date;     // "5 марта 2025 г." in local time
    std::string content;  // markdown
    std::vector<std::string> images;
    std::vector<NewsVideo> videos;
    std::vector<NewsFile> files;
    std::optional<std::string> author;
    std::optional<std::string> author_avatar;
    std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
};

// The 8 × 8 RGBA head of a player's skin.
struct SkinHead {
    std::vector<std::uint8_t> rgba;  // 256 bytes
};

struct ServerStatus {
    bool online = false;
    std::optional<std::uint32_t> players_online;
    std::optional<std::uint32_t> players_max;
    std::optional<std::string> version;
    std::optional<std::string> description;
};

struct SkinRecord {
    std::string id;
    std::string state;
    std::string url;
    std::optional<std::string> variant;
};

struct MinecraftProfile {
    std::string id;
    std::string name;
    std::vector<SkinRecord> skins;
    std::vector<SkinRecord> capes;
};

// The signed-in account: the player name the core stores it under, which stays
// when the profile's own name changes, and its profile.
struct CurrentAccount {
    std::string name;
    MinecraftProfile profile;
};

struct AddonFileItem {
    std::string file_name;  // as the signed list gives it
    std::uint64_t size = 0;
    std::string sha256;
};

// One add-on of the add-ons dialog.
struct AddonListItem {
    std::string slug;
    std::string name;
    std::string description;
    std::string icon_url;
    std::string author;
    std::string page_url;  // the add-on's own page
    std::vector<AddonFileItem> files;
    std::vector<std::string> tags;
    bool installed = false;
    bool local_only = false;  // from the local record: the signed list was out of reach
};

// The launcher's user settings ("settings.json" in the launcher directory).
struct Settings {
    std::string username;
    std::string java_path;
    std::string game_dir;
    std::uint32_t ram = 4096;
    bool fullscreen = false;
    bool auto_connect = true;
    bool sounds_enabled = true;
    bool reopen_launcher = false;
    bool terminal_bg_enabled = true;
    GpuPreference gpu_preference = GpuPreference::Default;

    bool operator==(const Settings&) const = default;
};

// Outcome of showing a folder in the file manager. On failure `failure` is the
// folder's path for the user to copy, or empty when the blocking job itself
// failed (it threw or was dropped at shut-down).
struct FolderResult {
    bool ok = true;
    std::string failure;
};

// The format of a fetched picture, as the user interface decodes it.
enum class ImageFormat : std::uint8_t {
    Png = 0,
    Jpeg = 1,
    Gif = 2,
    Webp = 3,
    Bmp = 4,
    Svg = 5,
    None = 255,  // refused or failed: there are no bytes
};

// A picture for the user interface. With format None the bytes are absent.
struct FetchedImage {
    std::shared_ptr<const std::string> bytes;
    ImageFormat format = ImageFormat::None;
};

}  // namespace zm_core

/*
 * Names the numbers by which tests address commands in the fake backend: the same constant goes to
 * `complete` to answer a held call and to `calls_of` to read the recorded ones. They are plain
 * integers, so a number that disagrees with the backend's own order still compiles and reaches
 * another command.
 */
#pragma once

namespace zm_ui::testing {

// The backend's command slots the interface tests hold and complete.
inline constexpr int kRunStartup = 0;
inline constexpr int kReconnectStatus = 2;
inline constexpr int kWindowState = 3;
inline constexpr int kAcknowledgeAlert = 4;
inline constexpr int kShutdown = 5;
inline constexpr int kGetSettings = 6;
inline constexpr int kSaveSettings = 7;
inline constexpr int kSystemMemory = 8;
inline constexpr int kOpenExternalUrl = 14;
inline constexpr int kInstalledGameVersion = 19;
inline constexpr int kChangelogToShow = 20;
inline constexpr int kCurrentChangelog = 21;
inline constexpr int kListChangelogs = 22;
inline constexpr int kFetchNews = 24;
inline constexpr int kFetchImage = 25;
inline constexpr int kFetchSkin = 26;
inline constexpr int kServerStatus = 27;
inline constexpr int kTakeLastCrash = 28;
inline constexpr int kLaunchGame = 29;
inline constexpr int kListAddons = 30;
inline constexpr int kSignIn = 33;
inline constexpr int kCurrentAccount = 35;
inline constexpr int kLogout = 36;

}  // namespace zm_ui::testing

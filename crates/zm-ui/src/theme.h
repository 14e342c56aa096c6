#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "draw/anim.h"
#include "draw/colour.h"
#include "draw/fill.h"
#include "draw/paragraph.h"

// The look every view and dialog shares: palette, metrics, motion and font
// roles. Views read these instead of writing colours and sizes of their own.
namespace zm_ui::theme {

using draw::GradientStop;
using draw::Rgb;

// Palette.
inline constexpr Rgb kBlack = Rgb::hex(0x000000);
inline constexpr Rgb kWhite = Rgb::hex(0xffffff);
inline constexpr Rgb kWindowBackground = Rgb::hex(0x0a0a0a);
inline constexpr Rgb kText = Rgb::hex(0xfafafa);
inline constexpr Rgb kSecondaryText = Rgb::hex(0xa1a1aa);
inline constexpr Rgb kMutedText = Rgb::hex(0x52525b);
inline constexpr Rgb kAccent = Rgb::hex(0xf97316);
inline constexpr Rgb kAccentLight = Rgb::hex(0xfb923c);
inline constexpr Rgb kAccentDeep = Rgb::hex(0xea580c);
inline constexpr Rgb kDanger = Rgb::hex(0xef4444);
inline constexpr Rgb kDangerLight = Rgb::hex(0xf87171);
inline constexpr Rgb kDangerDeep = Rgb::hex(0xdc2626);
// The far end of the crash notice's red tint.
inline constexpr Rgb kDangerDark = Rgb::hex(0xb91c1c);
inline constexpr Rgb kOnline = Rgb::hex(0x22c55e);
// The far end of the green gradients (a running game, the success toast).
inline constexpr Rgb kOnlineDeep = Rgb::hex(0x16a34a);
inline constexpr Rgb kViolet = Rgb::hex(0x8b5cf6);
inline constexpr Rgb kBorder = Rgb::hex(0x262626);
inline constexpr Rgb kBorderHover = Rgb::hex(0x404040);
inline constexpr Rgb kCard = Rgb::hex(0x151515);
inline constexpr Rgb kCardDeep = Rgb::hex(0x0f0f0f);
// The play panel's ground: what its fading texts and fills are flattened onto.
inline constexpr Rgb kPanel = Rgb::hex(0x121212);
// What a dimmed dialog button's texts are flattened onto instead of fading.
inline constexpr Rgb kDimmedBase = Rgb::hex(0x141414);
inline constexpr Rgb kDialogBackdrop = kBlack.with_alpha(0.8f);
inline constexpr Rgb kTooltipText = Rgb::hex(0x1a1a1a);
inline constexpr Rgb kTooltipBackground = Rgb::hex(0xf9f9f9);
inline constexpr Rgb kTooltipBorder = Rgb::hex(0xd5d5d5);
// The splash window (plain Qt widgets).
inline constexpr Rgb kSplashBackground = Rgb::hex(0x0b0b12);
inline constexpr Rgb kSplashText = Rgb::hex(0xe8e6f0);
// The splash view: status text, its error tint and the progress track.
inline constexpr Rgb kSplashStatus = kWhite.with_alpha(0.7f);
inline constexpr Rgb kSplashError = Rgb::hex(0xff6b6b);
inline constexpr Rgb kAmber = Rgb::hex(0xfbbf24);
// The offline banner: pale red on a near-black red.
inline constexpr Rgb kOfflinePill = Rgb::hex(0x1c1010, 0.92f);
inline constexpr Rgb kOfflinePillText = Rgb::hex(0xfca5a5);
inline constexpr Rgb kOfflineCard = Rgb::hex(0x160d0d, 0.97f);
inline constexpr Rgb kOfflineCardText = Rgb::hex(0xfcd6d6, 0.88f);
// The crash notice's ground under its red tint.
inline constexpr Rgb kCrashNotice = Rgb::hex(0x140a0a, 0.85f);

// Gradients, top to bottom.
using TwoStops = std::array<GradientStop, 2>;
// A sunken track or field: the progress tracks and the nickname field.
inline constexpr TwoStops kSunkenFill{
    {{Rgb::hex(0x0d0d0d, 0.9f), 0.0f}, {Rgb::hex(0x0a0a0a, 0.95f), 1.0f}}};
// The play panel's section and the cards inside it.
inline constexpr TwoStops kSectionFill{
    {{Rgb::hex(0x151515, 0.88f), 0.0f}, {Rgb::hex(0x111111, 0.92f), 1.0f}}};
inline constexpr TwoStops kInnerCardFill{
    {{Rgb::hex(0x111111, 0.7f), 0.0f}, {Rgb::hex(0x0d0d0d, 0.75f), 1.0f}}};
// The skin head's frame.
inline constexpr TwoStops kSkinFill{{{Rgb::hex(0x111111), 0.0f}, {Rgb::hex(0x0d0d0d), 1.0f}}};
// A grey button (the Microsoft sign-in), at rest and hovered.
inline constexpr TwoStops kGreyButtonFill{{{Rgb::hex(0x2f2f2f), 0.0f}, {Rgb::hex(0x1a1a1a), 1.0f}}};
inline constexpr TwoStops kGreyButtonHoverFill{
    {{Rgb::hex(0x3f3f3f), 0.0f}, {Rgb::hex(0x2a2a2a), 1.0f}}};

// Font families: the interface's own, and the system's for what it lacks.
using draw::kInterfaceFamily;
using draw::kSystemUiFamily;

// Font roles: size and weight in px, line height in px (or, for body text, a
// factor of the size).
struct FontRole {
    float size;
    float weight;
    float line_height;
};
inline constexpr float kBodyLineHeightFactor = 1.275f;
inline constexpr FontRole kBody{14.0f, 500.0f, 0.0f};
inline constexpr FontRole kButtonLabel{15.0f, 600.0f, 20.0f};
inline constexpr FontRole kIconButtonLabel{13.0f, 500.0f, 0.0f};
inline constexpr FontRole kDialogSubtitle{13.0f, 500.0f, 0.0f};
inline constexpr float kDialogTitleWeight = 700.0f;
inline constexpr FontRole kTooltip{12.0f, 400.0f, 16.0f};

// Metrics.
inline constexpr float kButtonRadius = 12.0f;
inline constexpr float kCardRadius = 24.0f;
inline constexpr float kCardPadding = 32.0f;

// Motion: durations in ms by role.
// Buttons and fields between rest, hover and focus.
inline constexpr std::uint64_t kHoverMs = 250;
inline constexpr draw::Ease kHoverEase = draw::kEaseStandard;
// A control moving between its states (the play button, the status dot, the
// skin head, the splash's status line).
inline constexpr std::uint64_t kStateMs = 300;
// A progress bar gliding to its next value.
inline constexpr std::uint64_t kBarMs = 300;
// Close buttons and small text buttons.
inline constexpr std::uint64_t kCloseHoverMs = 200;
// The title bar's window buttons.
inline constexpr std::uint64_t kWindowButtonMs = 150;
// The offline banner's pill opening its details.
inline constexpr std::uint64_t kBannerHoverMs = 220;
// The light sweeping across the play button.
inline constexpr std::uint64_t kPlaySweepMs = 500;
// A toast or the crash notice coming in.
inline constexpr std::uint64_t kEntranceMs = 300;
// One turn of the sign-in spinner.
inline constexpr std::uint64_t kSpinnerTurnMs = 1000;
// One turn of an endless track: an indeterminate bar's sweep and shimmer.
inline constexpr std::uint64_t kLoopMs = 1500;
// One beat of the splash logo's pulse.
inline constexpr std::uint64_t kPulseMs = 2000;
// One turn of the offline banner's ring.
inline constexpr std::uint64_t kRingMs = 1000;
// The background glow settling under reduce-motion.
inline constexpr std::uint64_t kGlowSettleMs = 800;
inline constexpr std::chrono::milliseconds kTooltipDelay{500};

// --- Background, halo, add-ons and support dialogs ---
// The winter flakes' pale blue glow.
inline constexpr Rgb kFlakeGlowInner = Rgb::hex(0xadd8e6, 0.7f);
inline constexpr Rgb kFlakeGlowOuter = Rgb::hex(0x87cefa, 0.4f);
// Frame rates: the drifting glow, and with snow falling; the halo's pulse.
inline constexpr std::uint32_t kGlowRate = 30;
inline constexpr std::uint32_t kSnowRate = 60;
inline constexpr std::uint32_t kHaloRate = 30;
// One beat of the halo round the online server dot.
inline constexpr std::uint64_t kHaloPulseMs = 2000;
// --- end of background, halo, add-ons and support ---

}  // namespace zm_ui::theme

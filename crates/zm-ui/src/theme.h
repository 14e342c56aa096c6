#pragma once

#include <chrono>
#include <cstdint>

#include "draw/anim.h"
#include "draw/colour.h"
#include "draw/paragraph.h"

// The look every view and dialog shares: palette, metrics, motion and font
// roles. Views read these instead of writing colours and sizes of their own.
namespace zm_ui::theme {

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
inline constexpr Rgb kOnline = Rgb::hex(0x22c55e);
inline constexpr Rgb kViolet = Rgb::hex(0x8b5cf6);
inline constexpr Rgb kBorder = Rgb::hex(0x262626);
inline constexpr Rgb kBorderHover = Rgb::hex(0x404040);
inline constexpr Rgb kCard = Rgb::hex(0x151515);
inline constexpr Rgb kCardDeep = Rgb::hex(0x0f0f0f);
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
inline constexpr Rgb kSplashTrackFrom = Rgb::hex(0x0d0d0d, 0.9f);
inline constexpr Rgb kSplashTrackTo = Rgb::hex(0x0a0a0a, 0.95f);
inline constexpr Rgb kAmber = Rgb::hex(0xfbbf24);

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

// Motion.
inline constexpr std::uint64_t kHoverMs = 250;
inline constexpr draw::Ease kHoverEase = draw::kEaseStandard;
inline constexpr std::chrono::milliseconds kTooltipDelay{500};

}  // namespace zm_ui::theme

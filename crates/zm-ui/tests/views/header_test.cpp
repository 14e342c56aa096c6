/*
 * Mounts a HeaderView in the test window's header slot with callbacks that record sounds, opened
 * addresses and logo builds, then drives it with clicks, hovers and scale requests. The tests
 * compare those records, or the bounds the canvas reports, with fixed values. Logo builds may run
 * on the view's decode thread, so a test that asks for a new scale waits for the decode and then
 * settles the window before it looks at which logo is in use.
 */
#include "views/header.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "views/placeholder.h"
#include "views_support.h"
#include "zm_ui/sounds.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using header::HeaderView;
using header::Link;
using header::LogoPair;

// Logo builds by scale factor; the factors in `failing` give nothing.
struct LogoBuilds {
    // The build function may run on the decode thread while a test reads a count, so both sides
    // take this lock.
    std::mutex mutex;
    std::map<float, int> calls;
    std::vector<float> failing;
    // The returned function holds a pointer to this object, so the object must stay in place and
    // outlive the view that calls it.
    header::LogoBuilder builder() {
        return [this](float scale) {
            {
                std::lock_guard lock(mutex);
                // Counting comes before the failure check, so an attempt that gives nothing still
                // counts. The no-retry test depends on that.
                ++calls[scale];
                for (float f : failing) {
                    if (f == scale) return LogoPair{};
                }
            }
            // The real build runs after the lock is released, so a slow one doesn't hold up
            // count().
            return header::build_logo(scale);
        };
    }
    int count(float scale) {
        std::lock_guard lock(mutex);
        // A scale that was never asked for gets a fresh entry and reads as 0.
        return calls[scale];
    }
};

// What the view's callbacks write to: built before the window and gone after
// it, since the view's decode thread may still call the builder while the
// window closes.
struct HeaderCallbacks {
    LogoBuilds builds;
    std::vector<sound::SoundKind> played;
    std::vector<std::string> opened;
};

// C++ builds bases in the order listed and destroys them in reverse. HeaderCallbacks must
// therefore stay ahead of ViewsTest, or the window would outlive the records its view writes to.
class ViewsHeader : protected HeaderCallbacks, public ViewsTest {
  protected:
    ViewsHeader() {
        auto view = std::make_unique<HeaderView>(header::HeaderDeps{
            .overlay = app().stores().overlay,
            .play_sound = [this](sound::SoundKind kind) { played.push_back(kind); },
            .open_url = [this](std::string url) { opened.push_back(std::move(url)); },
            .links = {"https://t.me/zelmora_test", "https://wiki.zelmora.test",
                      "https://discord.gg/zelmora-test"},
            .poster = app().main_thread().poster(),
            .build_logo = builds.builder(),
        });
        // The plain pointer is taken before ownership moves to the root, and it is good only while
        // this view stays in the header slot.
        header_ = view.get();
        root().replace_child(Child::Header, std::move(view));
        settle();
        // Waiting covers the decode alone. The settles after it run the main thread's work, so
        // every test starts with the logo already in use.
        header_->wait_for_decode();
        settle();
        settle();
    }
    float scale() const { return static_cast<float>(fixture_.canvas->devicePixelRatioF()); }
    bool shown(std::string_view id) { return canvas().bounds_of(id).has_value(); }

    HeaderView* header_ = nullptr;
};

TEST_F(ViewsHeader, TheCommunityLinksPlayRedirectAndOpenTheDeploymentsPages) {
    click("social-telegram");
    click("social-wiki");
    click("social-discord");
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://t.me/zelmora_test", "https://wiki.zelmora.test",
                                        "https://discord.gg/zelmora-test"}));
    EXPECT_EQ(played, std::vector<sound::SoundKind>(3, sound::SoundKind::Redirect));
}

TEST_F(ViewsHeader, SupportOpensItsDialogAndAgainOnlyClicks) {
    // A support dialog that takes no input, so that the button stays reachable.
    root().modals().set_dialog(ModalKind::Support,
                               std::make_unique<placeholder::PlaceholderView>("support-probe"));
    click("support-btn");
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Support});
    int notified = 0;
    // Connected after the first click, so the counter sees just what the second click causes: the
    // dialog is already open and the store must stay silent.
    QObject::connect(&overlay(), &Store::changed, [&notified] { ++notified; });
    click("support-btn");
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Support});
    EXPECT_EQ(notified, 0);
    // The second click changes nothing in the store but still plays its sound, hence two entries.
    EXPECT_EQ(played, std::vector<sound::SoundKind>(2, sound::SoundKind::Click));
    EXPECT_TRUE(opened.empty());
}

TEST_F(ViewsHeader, ButtonsKeepTheirFixedWidths) {
    const std::pair<const char*, double> widths[] = {{"support-btn", 199},
                                                     {"social-telegram", 108},
                                                     {"social-wiki", 80},
                                                     {"social-discord", 99}};
    for (const auto& [id, w] : widths) EXPECT_DOUBLE_EQ(canvas().bounds_of(id)->width(), w) << id;
}

TEST_F(ViewsHeader, TelegramDropsItsWhiteSheenAtOnceOnHover) {
    // Between these two calls only the flag changes while the number stays 0.0, yet the layers
    // fall from 2 to 1: the drop doesn't wait for the hover to progress.
    EXPECT_EQ(header::link_fill_layers(Link::Telegram, 0.0f, false), 2u);
    EXPECT_EQ(header::link_fill_layers(Link::Telegram, 0.0f, true), 1u);
    EXPECT_EQ(header::link_fill_layers(Link::Wiki, 1.0f, true), 2u);
    EXPECT_EQ(header::link_fill_layers(Link::Discord, 0.5f, true), 1u);
}

TEST_F(ViewsHeader, OneLogoPairPerScaleFactorAndNoRetryWhereOneFailed) {
    EXPECT_TRUE(header_->has_logo());
    EXPECT_EQ(header_->logo_scale(), scale());
    EXPECT_EQ(builds.count(scale()), 1);
    // Any factor unlike the window's own will do: a window at 1 tries 2, any other window tries 1.
    const float other = scale() == 1.0f ? 2.0f : 1.0f;
    builds.failing = {other};
    header_->ensure_logo(other);
    header_->wait_for_decode();
    settle();
    EXPECT_EQ(builds.count(other), 1);
    // After a failed build the two scales part: the slot remembers the factor last tried, while
    // logo_scale() still names the pair being drawn.
    EXPECT_EQ(header_->decode_slot(), other);
    EXPECT_EQ(header_->logo_scale(), scale());  // the old pair stays in use
    // Asking again and forcing a redraw are the two ways a retry could slip in; the count must
    // stay at 1 after both.
    header_->ensure_logo(other);
    header_->notify();
    settle();
    header_->wait_for_decode();
    EXPECT_EQ(builds.count(other), 1);
    // Back to the first factor: its pair exists, nothing is built.
    header_->ensure_logo(scale());
    header_->wait_for_decode();
    EXPECT_EQ(builds.count(scale()), 1);
    // A third factor is tried.
    header_->ensure_logo(1.5f);
    header_->wait_for_decode();
    settle();
    EXPECT_EQ(builds.count(1.5f), 1);
    EXPECT_EQ(header_->logo_scale(), 1.5f);
}

TEST_F(ViewsHeader, HalfWayThroughTheHoverBothGlowsShowAndTheLogoStretches) {
    EXPECT_TRUE(shown("brand-logo-glow"));
    EXPECT_FALSE(shown("brand-logo-glow-hover"));
    // At rest the logo is its own picture: one image pixel per device pixel.
    const QRectF rest = *canvas().bounds_of("brand-logo");
    // The width is rounded in device pixels and then scaled back. At scale 2, 248.962662 becomes
    // 497.93, rounds to 498 and gives 249.
    EXPECT_NEAR(rest.width(), std::round(248.962662 * scale()) / scale(), 1e-3);
    hover("brand-logo");
    advance(150ms);
    EXPECT_TRUE(shown("brand-logo-glow"));
    EXPECT_TRUE(shown("brand-logo-glow-hover"));
    const QRectF mid = *canvas().bounds_of("brand-logo");
    EXPECT_GT(mid.width(), 248.962662);
    EXPECT_LT(mid.width(), 261.410797);
    // Height must grow in step with width, so the picture is enlarged without being distorted.
    EXPECT_NEAR(mid.height() / mid.width(), 60.0 / 248.962662, 1e-4);
    EXPECT_NEAR(mid.center().x() - canvas().bounds_of("brand-logo")->center().x(), 0, 1e-6);
    advance(400ms);
    EXPECT_FALSE(shown("brand-logo-glow"));
    const QRectF full = *canvas().bounds_of("brand-logo");
    // The same rounding applies to the enlarged logo: 261 at scale 1, but 523 / 2 = 261.5 at scale
    // 2.
    EXPECT_NEAR(full.width(), std::round(261.410797 * scale()) / scale(), 1e-3);
    save_screenshot(canvas().grab(QRect(0, 0, 1000, 120)).toImage(),
                    "header-hovered@" + std::to_string(int(scale())) + "x");
}

}  // namespace
}  // namespace zm_ui::views::testing

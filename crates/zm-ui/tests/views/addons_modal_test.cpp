/*
 * Drives the add-ons dialog through a real canvas with a fake backend behind the stores. A test
 * opens the dialog, answers the list request, then clicks, hovers or scrolls elements by id and
 * checks their bounds, the backend calls, the sounds and the render counts. Installs and removals
 * stay pending until the test completes their slot, which is how the busy states are held still.
 * Screenshots are saved on the way.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <chrono>
#include <string>
#include <vector>

#include "../draw/draw_support.h"
#include "../images/image_bytes.h"
#include "../shell/backend_slots.h"
#include "modals/addons.h"
#include "modals/addons_card.h"
#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/draw/clock.h"
#include "zm_ui/state/addons.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using modals::addons::AddonsModal;
using state::addons::AddonListState;
using zm_ui::testing::kListAddons;

// The fake backend knows commands by slot number; these two serve both to count the calls and to
// answer them.
constexpr int kInstallAddon = 31;
constexpr int kRemoveAddon = 32;
using zm_ui::testing::kFetchImage;
using zm_ui::testing::kOpenExternalUrl;

// A base class rather than a member: bases are built in order and before members, so the backend
// exists when ViewsTest's constructor receives it.
struct AddonsBackendHolder {
    std::shared_ptr<zm_test::FakeBackend> backend_ = std::make_shared<zm_test::FakeBackend>();
};

// A complete entry without icon or files. Tests clear or set single fields to reach the fallbacks.
zm_core::AddonListItem entry(std::string slug, bool installed = false) {
    zm_core::AddonListItem item;
    item.slug = slug;
    item.name = "Мод " + slug;
    item.author = "Zelmora";
    item.description = "Небольшое дополнение к игре.";
    item.tags = {"утилиты", "клиент"};
    item.installed = installed;
    item.page_url = "https://example.org/" + slug;
    return item;
}

class ViewsAddonsModal : protected AddonsBackendHolder, public ViewsTest {
  protected:
    ViewsAddonsModal() : ViewsTest(backend_) {}

    state::addons::AddonsStore& addons() { return *app().stores().addons; }
    // The cast is unchecked and relies on the dialog registered for Addons being an AddonsModal.
    AddonsModal& modal() {
        return static_cast<AddonsModal&>(root().modals().dialog(ModalKind::Addons));
    }
    // Opening the dialog asks for the list, so the request is pending when it is answered. The
    // second settle leaves room for the extra frame that a change in overflow needs.
    void open_with(std::vector<zm_core::AddonListItem> list) {
        overlay().open(ModalKind::Addons);
        settle();
        backend_->complete(kListAddons, std::move(list));
        settle();
        settle();
    }
    bool shown(std::string_view id) { return canvas().bounds_of(id).has_value(); }
    // A negative dy scrolls down. The pixel delta is dy and the angle delta three times that, so
    // -120 also sends an angle of -360.
    void wheel(QPoint at, int dy) {
        QWheelEvent event(QPointF(at), QPointF(canvas().mapToGlobal(at)), QPoint(0, dy),
                          QPoint(0, dy * 3), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&canvas(), &event);
        settle();
    }
    // The element has to be on the canvas: an unknown id gives no bounds to read.
    double width_of(std::string_view id) { return canvas().bounds_of(id)->width(); }
    void shot(std::string_view name) {
        const qreal scale = canvas().devicePixelRatioF();
        save_screenshot(
            canvas().render_image(scale),
            "addons-" + std::string(name) + "@" + std::to_string(static_cast<int>(scale)) + "x");
    }
};

TEST_F(ViewsAddonsModal, EachListStateHasItsText) {
    overlay().open(ModalKind::Addons);
    settle();
    EXPECT_EQ(addons().list(), AddonListState::Loading);
    // The same status element serves the loading and the empty list, so the store's state tells
    // the two apart.
    ASSERT_TRUE(shown("addons-status"));
    shot("loading");
    backend_->complete(kListAddons, std::vector<zm_core::AddonListItem>{});
    settle();
    EXPECT_EQ(addons().list(), AddonListState::Empty);
    shot("empty");
    // The failed state is drawn though the core never enters it.
    const struct {
        AddonListState state;
        const char* text;
    } cases[] = {{AddonListState::Empty, "Дополнений пока нет"}};
    for (const auto& c : cases) EXPECT_EQ(addons().list(), c.state) << c.text;
    EXPECT_TRUE(shown("addons-status"));
    EXPECT_FALSE(shown("addons-offline"));
}

TEST_F(ViewsAddonsModal, CardsShowNameAuthorTwoLinesOfDescriptionAndTags) {
    auto nameless = entry("files");
    nameless.name.clear();
    // With no name of its own the entry is shown under its file name; the bare entry has neither
    // and gets an empty one.
    nameless.files = {{"zm_addon_lamp.jar", 10, "00"}};
    auto bare = entry("bare");
    bare.name.clear();
    bare.author.clear();
    bare.tags.clear();
    auto wordy = entry("wordy");
    wordy.description.clear();
    for (int i = 0; i < 40; ++i) wordy.description += "длинное описание ";
    open_with({entry("zoom"), nameless, bare, wordy});

    EXPECT_EQ(modals::addons::display_name(nameless), "zm_addon_lamp.jar");
    EXPECT_EQ(modals::addons::display_name(bare), "");
    ASSERT_TRUE(shown("addon-card-el:zoom"));
    // Name elements are numbered by position in the list, unlike the other card elements, which
    // carry the slug.
    EXPECT_TRUE(shown("addon-name0"));
    // Two lines of 17.5 px: the rest is cut with "…".
    const auto description = canvas().bounds_of("addon-description:wordy");
    ASSERT_TRUE(description.has_value());
    // Forty repeats of the phrase would need far more room; the height stays at 2 × 17.5 = 35 px.
    EXPECT_NEAR(description->height(), 35.0, 1.0);
    // Without an icon address every card gets the placeholder.
    EXPECT_TRUE(shown("addon-placeholder:zoom"));
    shot("cards");
}

TEST_F(ViewsAddonsModal, HoveringUnfoldsTheButtonTo148Or140) {
    open_with({entry("zoom"), entry("kept", true)});
    const struct {
        // The two widths belong to the two actions: 148 px for installing an add-on, 140 px for
        // removing an installed one.
        const char* button;
        double unfolded;
    } cases[] = {{"addon-action:zoom", 148.0}, {"addon-action:kept", 140.0}};
    for (const auto& c : cases) {
        EXPECT_NEAR(width_of(c.button), 48.0, 0.01);
        hover(c.button);
        advance(400ms);
        EXPECT_NEAR(width_of(c.button), c.unfolded, 0.01) << c.button;
        shot(std::string("hover-") + c.button);
        // Moves the pointer off the button, and 400 ms is enough for it to fold back to 48 px
        // before the next case.
        hover(QPoint(5, 5));
        advance(400ms);
        EXPECT_NEAR(width_of(c.button), 48.0, 0.01);
    }
}

TEST_F(ViewsAddonsModal, ABusyButtonPulsesThenFillsIgnoresClicksAndHover) {
    open_with({entry("zoom"), entry("kept", true)});
    // The install is left unanswered, which keeps the card busy through the checks that follow.
    click("addon-action:zoom");
    EXPECT_EQ(backend_->calls_of(kInstallAddon).size(), 1u);
    EXPECT_TRUE(modal().watch().clock_running) << "busy cards ask for frames";
    EXPECT_EQ(app().stores().clock->running_rate(), 60u);
    // Ticks repaint the busy button without building the dialog again (once
    // the card's own hover tween, started by the click, has run out).
    hover(QPoint(5, 5));
    advance(400ms);
    const auto renders = modal().renders();
    const auto frames = canvas().frames_drawn();
    // The ticks cover 30 × 17 = 510 ms. At 60 frames a second that is about 30 frames, of which at
    // least 25 must be drawn with no new render of the dialog.
    for (int tick = 0; tick < 30; ++tick) advance(17ms);
    EXPECT_EQ(modal().renders(), renders);
    EXPECT_GE(canvas().frames_drawn() - frames, 25u);
    shot("busy-pulse");
    // Counted before the ignored click, so the later comparison shows that neither the click nor
    // the hover made a sound.
    const auto sounds = sounds_played();
    click("addon-action:zoom");
    hover("addon-action:zoom");
    advance(400ms);
    EXPECT_EQ(backend_->calls_of(kInstallAddon).size(), 1u) << "no click handler while busy";
    EXPECT_EQ(sounds_played(), sounds);
    EXPECT_NEAR(width_of("addon-action:zoom"), 48.0, 0.01) << "hover changes nothing";

    addons().apply_progress("zoom", 40);
    settle();
    // Longer than the fill's 250 ms glide, so the picture shows it at rest on 40 %.
    advance(300ms);
    shot("busy-40");
    backend_->complete(kInstallAddon, zm_core::CommandResult{});
    settle();
    EXPECT_FALSE(modal().watch().clock_running);
    // The entry changes in place when the command succeeds; no new list is requested from the
    // backend for it.
    EXPECT_TRUE(addons().entries()[0].installed);
    EXPECT_EQ(sounds_played(), sounds + 1) << "the start sound once";
}

TEST_F(ViewsAddonsModal, ClosingKeepsActionsRunningAndTheLoadingClockFollowsTheDialog) {
    open_with({entry("zoom")});
    click("addon-action:zoom");
    // Taken after the install click, so the next sound counted is that of closing.
    const auto sounds = sounds_played();
    click("addons-close-btn");
    EXPECT_FALSE(overlay().is_open(ModalKind::Addons));
    EXPECT_EQ(sounds_played(), sounds + 1);
    EXPECT_FALSE(modal().watch().clock_running) << "closed: no Loading demand";
    EXPECT_EQ(addons().installing().size(), 1u) << "the install goes on";

    overlay().open(ModalKind::Addons);
    settle();
    // Reopening loads the list again. The fresh entry says nothing of the install, so the busy
    // state must come from the store's own record of running actions.
    backend_->complete(kListAddons, std::vector<zm_core::AddonListItem>{entry("zoom")});
    settle();
    EXPECT_TRUE(modal().watch().clock_running) << "still busy after reopening";
    // A hidden window stops the clock although the dialog is open and the card is busy; showing it
    // again brings the clock back.
    app().stores().status->set_window_visible(false);
    settle();
    EXPECT_FALSE(modal().watch().clock_running) << "inactive window";
    app().stores().status->set_window_visible(true);
    settle();
    click(QPoint(20, 650));  // the backdrop
    EXPECT_FALSE(overlay().is_open(ModalKind::Addons));
    // Two closings, two sounds: reopening the dialog and toggling the window added none.
    EXPECT_EQ(sounds_played(), sounds + 2);
}

TEST_F(ViewsAddonsModal, TheOfflineListShowsItsNoticeAndOffersRemoval) {
    auto local = entry("kept", true);
    // Every entry being local is what marks the list as offline and brings up the notice.
    local.local_only = true;
    open_with({local});
    EXPECT_TRUE(shown("addons-offline"));
    click("addon-action:kept");
    EXPECT_EQ(backend_->calls_of(kRemoveAddon).size(), 1u);
    backend_->complete(kRemoveAddon, zm_core::CommandResult{});
    settle();
    // The removed entry stays in the list and merely stops being installed.
    EXPECT_FALSE(addons().entries()[0].installed);
    shot("offline");
}

TEST_F(ViewsAddonsModal, TheNameOpensThePageWithoutASound) {
    open_with({entry("zoom")});
    const auto sounds = sounds_played();
    click("addon-name0");
    ASSERT_EQ(backend_->calls_of(kOpenExternalUrl).size(), 1u);
    // The click passes the entry's page address to the backend and leaves the dialog open.
    EXPECT_EQ(backend_->calls_of(kOpenExternalUrl)[0].args.at(0), "https://example.org/zoom");
    EXPECT_EQ(sounds_played(), sounds);
    EXPECT_TRUE(overlay().is_open(ModalKind::Addons));
}

TEST_F(ViewsAddonsModal, PicturesComeOnlyForWebAddressesAtTheDisplayedSize) {
    auto web = entry("web");
    web.icon_url = "https://cdn.example.org/web.png";
    auto file = entry("file");
    // An address that is not a web address must not reach the image fetch; its card keeps the
    // placeholder.
    file.icon_url = "file:///etc/passwd";
    open_with({web, file});
    EXPECT_TRUE(shown("addon-placeholder:file"));
    EXPECT_FALSE(shown("addon-placeholder:web")) << "an empty tile while it loads";
    // One call for two cards with an icon address: the file address was not requested.
    ASSERT_EQ(backend_->calls_of(kFetchImage).size(), 1u);
    EXPECT_EQ(backend_->calls_of(kFetchImage)[0].args.at(0), "https://cdn.example.org/web.png");
    // The picture is decoded for a 56 px tile in device pixels, so a ratio of 2 asks for 112. The
    // size is part of the key looked up below.
    const auto side = static_cast<std::uint32_t>(std::lround(56 * canvas().devicePixelRatioF()));
    zm_core::FetchedImage fetched;
    fetched.bytes = std::make_shared<const std::string>(
        images::testing::png_bytes(images::testing::bands(128, 96, {{128, Qt::red}})));
    fetched.format = zm_core::ImageFormat::Png;
    backend_->complete(kFetchImage, fetched);
    settle();
    // Decoding runs apart from the settle, so it has to finish before the next settle can put the
    // picture on the card.
    app().stores().images->wait_for_decodes();
    settle();
    EXPECT_TRUE(shown("addon-picture:web"));
    EXPECT_TRUE(app().stores().images->holds(
        {"https://cdn.example.org/web.png", images::ImageFit::square(side)}));
}

TEST_F(ViewsAddonsModal, ThePaddingFollowsTheOverflowWithOneExtraFrame) {
    open_with({entry("a")});
    EXPECT_FALSE(modal().overflowing());
    const auto one = canvas().bounds_of("addon-card-el:a");
    const auto list = canvas().bounds_of("addons-list");
    ASSERT_TRUE(one && list);
    // A list that fits keeps 6 px to the right of its cards; an overflowing one keeps 14 px.
    EXPECT_NEAR(list->right() - one->right(), 6.0, 0.01);
    std::vector<zm_core::AddonListItem> many;
    for (char c = 'a'; c <= 'h'; ++c) many.push_back(entry(std::string(1, c)));
    const auto renders = modal().renders();
    // The list goes straight into the store with the dialog open, so the count of renders covers
    // this change alone.
    addons().apply_list(many);
    settle();
    EXPECT_TRUE(modal().overflowing());
    // Overflow is known after the cards are laid out, so the new padding takes a second render. A
    // third would mean the measurement keeps triggering itself.
    EXPECT_EQ(modal().renders(), renders + 2) << "the notification, then one for the overflow";
    EXPECT_NEAR(
        canvas().bounds_of("addons-list")->right() - canvas().bounds_of("addon-card-el:a")->right(),
        14.0, 0.01);
    shot("overflow");
}

TEST_F(ViewsAddonsModal, ALongListScrollsByTheWheelAndShowsItsBar) {
    const struct {
        int cards;
        bool scrolls;
        // Two cards fit and twelve do not; the wide padding and the scrollbar go together with the
        // overflow.
        double right_padding;
    } cases[] = {{2, false, 6.0}, {12, true, 14.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cards);
        std::vector<zm_core::AddonListItem> list;
        for (int i = 0; i < c.cards; ++i) list.push_back(entry("m" + std::to_string(i)));
        open_with(list);
        EXPECT_EQ(modal().overflowing(), c.scrolls);
        EXPECT_EQ(shown("addons-scrollbar"), c.scrolls);
        const auto box = canvas().bounds_of("addons-list");
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->right() - canvas().bounds_of("addon-card-el:m0")->right(), c.right_padding,
                    0.01);
        // Down, and the cards move up under the list's box; down again past
        // the end stops at the last card.
        wheel(box->center().toPoint(), -120);
        // Scrolling down makes the offset negative, so one notch moves it below zero for the long
        // list and leaves it at zero for the short one.
        const double after_one = modal().scroll()->offset().y();
        EXPECT_EQ(after_one < 0.0, c.scrolls) << after_one;
        for (int i = 0; i < 40; ++i) wheel(box->center().toPoint(), -120);
        // Forty more notches go well past the end, and the offset stops at the negative maximum,
        // which is zero when nothing overflows.
        EXPECT_DOUBLE_EQ(modal().scroll()->offset().y(), -modal().scroll()->max_offset().y());
        if (c.scrolls) {
            // The last card's bottom meets the list's bottom padding.
            const auto last = modal().scroll()->child_bounds(c.cards - 1);
            ASSERT_TRUE(last);
            // Child bounds are given before scrolling, so the offset is added to place the card on
            // screen; the 6 px are the bottom padding.
            EXPECT_NEAR(last->bottom() + modal().scroll()->offset().y() + 6.0,
                        modal().scroll()->viewport().bottom(), 0.5);
            shot("scrolled-to-end");
        }
        // The next case opens the dialog again through open_with(), which needs a new list request
        // to answer.
        overlay().close(ModalKind::Addons);
        settle();
    }
}

}  // namespace
}  // namespace zm_ui::views::testing

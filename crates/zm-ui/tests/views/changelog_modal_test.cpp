/*
 * Tests the changelog dialog against a fake backend that answers when a test tells it to. Notes
 * are opened straight in the store, converted from markdown on another thread, and checked once
 * the results have landed and the views have settled. Links are passed to the dialog's handler
 * directly rather than clicked, and their effect is read from the open dialogs, the recorded
 * backend calls and the count of sounds. Screenshots accompany the states that are hard to assert.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../shell/backend_slots.h"
#include "modals/changelog.h"
#include "views_support.h"
#include "zm_test/fake_backend.h"
#include "zm_ui/state/changelog.h"
#include "zm_ui/state/settings.h"

namespace zm_ui::views::testing {
namespace {

using namespace std::chrono_literals;
using draw::Rgb;
using modals::changelog::ChangelogModal;
using modals::changelog::mix_premultiplied;
using zm_logic::markdown::LinkTarget;
using zm_ui::testing::kListAddons;
using zm_ui::testing::kListChangelogs;

using zm_ui::testing::kOpenExternalUrl;
// Slot numbers under which the fake backend records and completes these two calls; they have to
// agree with its own numbering, or the tests would look at a different call.
constexpr int kOpenModsFolder = 15;
constexpr int kChangelogForVersion = 23;

// Colours are weighted by their alpha and divided by the mixed alpha afterwards. In the second
// case alpha is (1 + 0.4) / 2 = 0.7 and red is (38 + 249 · 0.4) / 2 / 0.7 ≈ 98, which is 0x62.
// When both alphas are 0 there is nothing to divide by, and the second colour is expected.
TEST(ViewsChangelogMixTest, BlendsInPremultipliedAlpha) {
    const struct {
        Rgb a, b;
        float t;
        Rgb want;
    } cases[] = {
        {Rgb::hex(0xf97316, 0.0f), Rgb::hex(0xf97316, 0.08f), 0.5f, Rgb::hex(0xf97316, 0.04f)},
        {Rgb::hex(0x262626), Rgb::hex(0xf97316, 0.4f), 0.5f, Rgb::hex(0x623c21, 0.7f)},
        {Rgb::hex(0x262626), Rgb::hex(0xf97316, 0.4f), 0.0f, Rgb::hex(0x262626)},
        {Rgb::hex(0x262626), Rgb::hex(0xf97316, 0.4f), 1.0f, Rgb::hex(0xf97316, 0.4f)},
        {Rgb::hex(0x112233, 0.0f), Rgb::hex(0xaabbcc, 0.0f), 0.5f, Rgb::hex(0xaabbcc, 0.0f)},
    };
    for (const auto& c : cases) {
        const Rgb got = mix_premultiplied(c.a, c.b, c.t);
        EXPECT_EQ(got.r, c.want.r);
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
        EXPECT_NEAR(got.a, c.want.a, 1e-6);
    }
}

// Thirty list items make the text taller than the dialog's body, and the closing paragraph holds
// one link to a dialog and one to a web page.
std::string long_notes() {
    std::string text = "## Лаунчер 2.0\n\n";
    for (int i = 0; i < 30; ++i) {
        text += "- Исправлена ошибка номер " + std::to_string(i) + " при запуске игры\n";
    }
    text += "\nПодробнее в [настройках](modal:settings) и на [сайте](https://zelmora.test).\n";
    return text;
}

// FakeBackendHolder comes first among the bases because bases are constructed in that order:
// backend_ has to exist before it is handed to ViewsTest.
class ViewsChangelogModal : protected FakeBackendHolder, public ViewsTest {
  protected:
    ViewsChangelogModal() : ViewsTest(backend_) {}

    ChangelogModal& modal() {
        return static_cast<ChangelogModal&>(root().modals().dialog(ModalKind::Changelog));
    }
    state::changelog::ChangelogStore& store() { return *app().stores().changelog; }
    state::settings::SettingsStore& settings() { return *app().stores().settings; }
    float scale() const { return static_cast<float>(fixture_.canvas->devicePixelRatioF()); }
    // Tells whether the canvas has bounds for the id, which is how these tests ask if an element
    // was drawn.
    bool shown(std::string_view id) { return canvas().bounds_of(id).has_value(); }

    // Opens a record as version 2.0.0 without going through the backend. The conversion has to
    // land before the last settles, or the caller would measure a body without its text.
    void show(std::string content, std::string subtitle = "Большое обновление",
              std::string date = "2025-03-07") {
        zm_core::ChangelogResponse record;
        record.version = "2.0.0";
        record.subtitle = std::move(subtitle);
        record.date = std::move(date);
        record.content = std::move(content);
        store().open_version(std::move(record));
        converted();
        settle();
        settle();
    }
    // Lets the converter's thread finish and its results land.
    void converted() {
        // A round waits for the converter and then lets its results land; repeating it also covers
        // a conversion that is started while settling.
        for (int round = 0; round < 4; ++round) {
            app().markdown_converter().wait_for_idle();
            settle();
        }
    }
    void shot(std::string_view name) {
        save_screenshot(canvas().grab().toImage(), "changelog-" + std::string(name) + "@" +
                                                       std::to_string(int(scale())) + "x");
    }
};

TEST_F(ViewsChangelogModal, TheHeadingTheMetaLineAndALongTextWithItsScrollbar) {
    show(long_notes());
    ASSERT_TRUE(overlay().is_open(ModalKind::Changelog));
    EXPECT_EQ(store().title(), "Что нового в v2.0.0");
    EXPECT_TRUE(shown("changelog-meta"));
    EXPECT_TRUE(shown("changelog-scrollbar"));
    // The text is far longer than this, so the body keeps its height and scrolls.
    EXPECT_NEAR(canvas().bounds_of("changelog-body")->height(), 385.0, 0.5);
    shot("long");
}

TEST_F(ViewsChangelogModal, AShortTextHasNoScrollbarAndNoMetaWithoutSubtitleOrDate) {
    show("Небольшие исправления.", "", "");
    EXPECT_FALSE(shown("changelog-scrollbar"));
    EXPECT_FALSE(shown("changelog-meta"));
}

TEST_F(ViewsChangelogModal, LinksOpenPagesAndDialogsAndCloseTheChangelog) {
    show("Текст.");
    // Neither an empty link nor a bare "#" leads anywhere, so the backend must not be asked to
    // open them.
    modal().on_link(LinkTarget::href("#"));
    modal().on_link(LinkTarget::href(""));
    EXPECT_TRUE(backend_->calls_of(kOpenExternalUrl).empty());
    modal().on_link(LinkTarget::href("https://zelmora.test/news"));
    settle();
    ASSERT_EQ(backend_->calls_of(kOpenExternalUrl).size(), 1u);
    // A web page opens beside the launcher: the dialog stays and no sound is played, unlike the
    // jump to another dialog below.
    EXPECT_EQ(sounds_played(), 0u);
    EXPECT_TRUE(overlay().is_open(ModalKind::Changelog));

    modal().on_link(LinkTarget::modal("addons"));
    settle();
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Addons});
    EXPECT_EQ(backend_->calls_of(kListAddons).size(), 1u);
    EXPECT_EQ(sounds_played(), 1u);

    // The link closed the changelog, so it is opened again for the next case.
    overlay().close(ModalKind::Addons);
    overlay().open(ModalKind::Changelog);
    // An unknown dialog name still closes the changelog but opens nothing in its place, and the
    // sound count stays at 1.
    modal().on_link(LinkTarget::modal("nothing-here"));
    settle();
    EXPECT_TRUE(open_kinds().empty());
    EXPECT_EQ(sounds_played(), 1u);

    overlay().open(ModalKind::Changelog);
    modal().on_link(LinkTarget::modal("support"));
    settle();
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Support});
}

TEST_F(ViewsChangelogModal, SettingsKeepsAnOpenDraftAndStartsOneWhenNoneExists) {
    show("Текст.");
    // Counts the settings store's notifications: one when the link creates a draft, none when a
    // draft is already there.
    int notified = 0;
    QObject::connect(&settings(), &Store::changed, [&notified] { ++notified; });
    modal().on_link(LinkTarget::modal("settings"));
    settle();
    EXPECT_TRUE(settings().draft().has_value());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Settings});

    // The what's-new dialog over a settings dialog with its draft: the draft
    // is left as it is.
    overlay().open(ModalKind::Changelog);
    // Reset so that the notification from the first link is not counted against the second.
    notified = 0;
    modal().on_link(LinkTarget::modal("settings"));
    settle();
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(settings().draft().has_value());
    EXPECT_EQ(open_kinds(), std::vector<ModalKind>{ModalKind::Settings});
}

TEST_F(ViewsChangelogModal, AModsFolderThatCannotBeShownCopiesItsPathAndWarns) {
    show("Текст.");
    modal().on_link(LinkTarget::modal("mods"));
    settle();
    // The dialog closes at once, while the request for the folder is still waiting for its answer.
    EXPECT_FALSE(overlay().is_open(ModalKind::Changelog));
    ASSERT_EQ(backend_->pending(kOpenModsFolder), 1u);
    // The false reports that the folder could not be shown; the path beside it is what ends up on
    // the clipboard and in the message.
    backend_->complete(kOpenModsFolder, zm_core::FolderResult{false, "/home/player/game/mods"});
    settle();
    settle();
    EXPECT_EQ(platform_.count("clipboard /home/player/game/mods"), 1);
    ASSERT_EQ(platform_.shown_boxes.size(), 1u);
    EXPECT_EQ(platform_.shown_boxes[0].title, "Не удалось открыть папку");
    EXPECT_EQ(platform_.shown_boxes[0].text,
              "Не удалось открыть папку в файловом менеджере.\n\nПуть скопирован в буфер "
              "обмена:\n/home/player/game/mods");
}

TEST_F(ViewsChangelogModal, TheVersionListLoadsOpensAVersionAndReturnsToTheNotes) {
    show(long_notes());
    click("changelog-prev-btn");
    EXPECT_TRUE(store().showing_versions());
    // The backend has not answered yet, so the list is open without any rows.
    EXPECT_FALSE(shown("changelog-version-item-0"));
    shot("versions-loading");
    std::vector<zm_core::ChangelogSummaryDto> list;
    // Twelve rows overflow the list and bring up its scrollbar. Rows 1, 2 and 3 lack a title, a
    // subtitle and a date in turn, so the screenshot shows how a row copes without each.
    for (int i = 0; i < 12; ++i) {
        zm_core::ChangelogSummaryDto v;
        v.version = "1." + std::to_string(i) + ".0";
        v.title = i == 1 ? ""
                         : "Версия с очень длинным названием, которое не помещается в строку " +
                               std::to_string(i);
        v.subtitle = i == 2 ? "" : "Исправления";
        v.date = i == 3 ? "" : "2025-03-07";
        list.push_back(v);
    }
    backend_->complete(kListChangelogs, list);
    settle();
    settle();
    settle();
    EXPECT_TRUE(shown("changelog-version-item-0"));
    EXPECT_TRUE(shown("changelog-versions-scrollbar"));
    shot("versions");
    click("changelog-version-item-4");
    ASSERT_EQ(backend_->calls_of(kChangelogForVersion).size(), 1u);
    // Rows keep the order of the answer: item 4 is the entry built with i = 4, version 1.4.0.
    EXPECT_EQ(backend_->calls_of(kChangelogForVersion)[0].args.at(0), "1.4.0");
    zm_core::ChangelogResponse record;
    record.version = "1.4.0";
    record.content = "Старые изменения.";
    backend_->complete(kChangelogForVersion, std::optional<zm_core::ChangelogResponse>(record));
    converted();
    EXPECT_FALSE(store().showing_versions());
    EXPECT_EQ(store().title(), "Что нового в v1.4.0");
    EXPECT_DOUBLE_EQ(modal().body_scroll()->offset().y(), 0.0);

    // An empty list reads as unavailable.
    click("changelog-prev-btn");
    // Going back to the list is answered afresh, this time with no entries, and must not show the
    // twelve from before.
    backend_->complete(kListChangelogs, std::vector<zm_core::ChangelogSummaryDto>{});
    settle();
    settle();
    shot("versions-empty");
}

TEST_F(ViewsChangelogModal, TheBackdropAndTheCloseButtonCloseWithOneClickTheCardDoesNot) {
    show("Текст.");
    // A click on the card must not fall through to the backdrop behind it, which would close the
    // dialog.
    click("changelog-card");
    EXPECT_TRUE(overlay().is_open(ModalKind::Changelog));
    // A point near the window's left edge, outside the card, so the backdrop takes the click.
    click(QPoint(20, 350));
    EXPECT_FALSE(overlay().is_open(ModalKind::Changelog));
    EXPECT_EQ(sounds_played(), 1u);
    overlay().open(ModalKind::Changelog);
    settle();
    click("changelog-close-btn");
    EXPECT_FALSE(overlay().is_open(ModalKind::Changelog));
    EXPECT_EQ(sounds_played(), 2u);
}

}  // namespace
}  // namespace zm_ui::views::testing

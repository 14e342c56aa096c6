
/*
 * Each test calls the changelog store, answers the fake backend's pending request with complete(),
 * and lets the Markdown conversion finish before reading the result. A record passes through three
 * stages: it arrives, its text is converted, and then the dialog opens with title, meta line and
 * blocks. Checks made before the conversion is applied would see the earlier state, so tests that
 * show a record call converted() first. The list of versions is separate state in the same store,
 * with its own fetch, and showing a record closes it.
 */
#include "store_fixture.h"

namespace zm_ui::testing {
namespace {

using state::changelog::VersionListState;
using state::overlay::ModalKind;
using Record = std::optional<zm_core::ChangelogResponse>;
using Summaries = std::vector<zm_core::ChangelogSummaryDto>;

// Title, subtitle and date default to empty, which is the case where the store has to fall back or
// leave a part out.
zm_core::ChangelogResponse record(std::string version, std::string content, std::string title = "",
                                  std::string subtitle = "", std::string date = "") {
    zm_core::ChangelogResponse r;
    r.version = std::move(version);
    r.content = std::move(content);
    r.title = std::move(title);
    r.subtitle = std::move(subtitle);
    r.date = std::move(date);
    return r;
}

class ChangelogStoreTest : public StoreTest {
  protected:
    state::changelog::ChangelogStore& changelog() { return *stores().changelog; }
    bool modal_open() { return stores().overlay->is_open(ModalKind::Changelog); }
    // Conversions run to their end and their results are applied.
    void converted() {
        // The order matters: the converter must be idle before settle(), because settle() applies
        // finished results and would find none if it ran first.
        app().markdown_converter().wait_for_idle();
        settle();
    }
};

TEST_F(ChangelogStoreTest, ARecordWithoutContentOpensNothing) {
    auto check = changelog().check_whats_new();
    complete(kChangelogToShow, Record(record("2.0.0", "")));
    converted();
    EXPECT_TRUE(check.done());
    EXPECT_FALSE(modal_open());
    // The generation counts records shown, so zero also rules out a dialog that opened and closed
    // again.
    EXPECT_EQ(changelog().generation(), 0u);

    // The same rule holds when a record is handed over directly, with no backend request in
    // between.
    changelog().open_version(record("2.0.0", ""));
    converted();
    EXPECT_FALSE(modal_open());
}

TEST_F(ChangelogStoreTest, NothingToShowOpensNothing) {
    auto check = changelog().check_whats_new();
    // An empty optional means that there is no record at all, so nothing has to be converted
    // before the check ends.
    complete(kChangelogToShow, Record());
    EXPECT_TRUE(check.done());
    EXPECT_FALSE(modal_open());
}

TEST_F(ChangelogStoreTest, TheWhatsNewDialogOpensWithItsTextConverted) {
    auto check = changelog().check_whats_new();
    complete(kChangelogToShow, Record(record("2.0.0", "Новое")));
    converted();
    EXPECT_TRUE(check.done()) << "the check ends once the dialog shows its text";
    EXPECT_TRUE(modal_open());
    // The record has no title, so the heading is built from its version: "2.0.0" gives "Что нового
    // в v2.0.0".
    EXPECT_EQ(changelog().title(), "Что нового в v2.0.0");
    EXPECT_EQ(changelog().generation(), 1u);
    ASSERT_TRUE(changelog().entry());
    EXPECT_EQ(changelog().entry()->version, "2.0.0");
}

TEST_F(ChangelogStoreTest, HeadingAndMetaLine) {
    // The heading is the record's title, or one made from the version when the title is empty. The
    // meta line joins subtitle and date with " · ", uses one alone when the other is empty, and is
    // absent when both are. An ISO date is written out, so 2025-03-07 becomes "7 марта 2025",
    // while "7.3.2025" is not in that form and is shown unchanged.
    const struct {
        zm_core::ChangelogResponse r;
        const char* title;
        std::optional<std::string> meta;
    } cases[] = {
        {record("2.0.0", "x"), "Что нового в v2.0.0", std::nullopt},
        {record("2.0.0", "x", "Большое обновление"), "Большое обновление", std::nullopt},
        {record("2.0.0", "x", "", "", "2025-03-07"), "Что нового в v2.0.0", "7 марта 2025"},
        {record("2.0.0", "x", "", "Зима", "2025-03-07"), "Что нового в v2.0.0",
         "Зима · 7 марта 2025"},
        {record("2.0.0", "x", "", "Зима"), "Что нового в v2.0.0", "Зима"},
        {record("2.0.0", "x", "", "", "7.3.2025"), "Что нового в v2.0.0", "7.3.2025"},
    };
    // All cases run on one store, so each record must fully replace the one before. The
    // subtitle-only case follows one with a date and would fail if that date were left over.
    for (const auto& c : cases) {
        changelog().open_version(c.r);
        converted();
        EXPECT_EQ(changelog().title(), c.title);
        EXPECT_EQ(changelog().meta(), c.meta) << c.r.date;
    }
}

TEST_F(ChangelogStoreTest, TheCurrentChangelogFallsBackToAFixedText) {
    // No record and a record without content end the same way here. Unlike check_whats_new(), this
    // request opens the dialog in both cases.
    for (const Record& answer : {Record(), Record(record("2.0.0", ""))}) {
        app().detach(changelog().load_current());
        complete(kCurrentChangelog, answer);
        converted();
        EXPECT_TRUE(modal_open());
        EXPECT_EQ(changelog().title(), "Что нового");
        EXPECT_EQ(changelog().meta(), std::nullopt);
        ASSERT_TRUE(changelog().entry());
        EXPECT_EQ(changelog().entry()->content,
                  "Информация об изменениях для текущей версии недоступна.");
        // The fixed text replaces the whole record: the second answer carried version "2.0.0", and
        // none of it remains.
        EXPECT_EQ(changelog().entry()->version, "");
    }
}

TEST_F(ChangelogStoreTest, ModalLinksBecomeDialogLinks) {
    changelog().open_version(record("2.0.0", "[Открыть настройки](modal:settings)"));
    converted();
    ASSERT_EQ(changelog().blocks().size(), 1u);
    // A block is a variant, so get_if returns null for any other kind. The ASSERT lines stop the
    // test before a null pointer or a missing element is used.
    const auto* paragraph = std::get_if<zm_logic::markdown::Paragraph>(&changelog().blocks()[0]);
    ASSERT_NE(paragraph, nullptr);
    ASSERT_EQ(paragraph->lines.size(), 1u);
    ASSERT_EQ(paragraph->lines[0].size(), 1u);
    const auto& run = paragraph->lines[0][0];
    EXPECT_EQ(run.text, "Открыть настройки");
    EXPECT_EQ(run.link, zm_logic::markdown::LinkTarget::modal("settings"));
}

TEST_F(ChangelogStoreTest, ANewerRecordWinsOverAnOlderOneStillConverting) {
    changelog().open_version(record("1.0.0", "старое"));
    changelog().open_version(record("2.0.0", "новое"));
    converted();
    // One, not two: the older text is dropped without being shown, rather than shown and then
    // replaced.
    EXPECT_EQ(changelog().generation(), 1u);
    EXPECT_EQ(changelog().entry()->version, "2.0.0");
}

TEST_F(ChangelogStoreTest, TheVersionListTogglesAndFetchesOnlyWhenShown) {
    changelog().load_versions();
    EXPECT_TRUE(changelog().showing_versions());
    EXPECT_EQ(changelog().versions_state(), VersionListState::Loading);
    changelog().load_versions();
    EXPECT_FALSE(changelog().showing_versions());
    EXPECT_EQ(backend_->calls_of(kListChangelogs).size(), 1u) << "hiding fetches nothing";
}

TEST_F(ChangelogStoreTest, ListedVersionsGetTheirTexts) {
    changelog().load_versions();
    zm_core::ChangelogSummaryDto bare;
    bare.version = "1.9.0";
    // The fields are version, title, subtitle, date and a flag, in that order, as the checks on
    // the first entry show.
    zm_core::ChangelogSummaryDto full{"2.0.0", "Зима", "Большое", "2025-03-07", true};
    complete(kListChangelogs, Summaries{full, bare});
    EXPECT_EQ(changelog().versions_state(), VersionListState::Loaded);
    ASSERT_EQ(changelog().versions().size(), 2u);
    const auto& v0 = changelog().versions()[0];
    EXPECT_EQ(v0.title, "Зима");
    EXPECT_EQ(v0.subtitle, "Большое");
    EXPECT_EQ(v0.date, "7 марта 2025");
    const auto& v1 = changelog().versions()[1];
    // Without texts, the version with a "v" in front serves as both title and subtitle, and the
    // date stays empty.
    EXPECT_EQ(v1.title, "v1.9.0");
    EXPECT_EQ(v1.subtitle, "v1.9.0");
    EXPECT_EQ(v1.date, "");
}

TEST_F(ChangelogStoreTest, AnEmptyListIsUnavailable) {
    changelog().load_versions();
    complete(kListChangelogs, Summaries{});
    // A successful answer with no entries is not Loaded, so the list never appears as loaded but
    // blank.
    EXPECT_EQ(changelog().versions_state(), VersionListState::Unavailable);
}

TEST_F(ChangelogStoreTest, ReopeningTheListCancelsTheOlderFetch) {
    // The three calls show, hide and show again. Only the two that show the list send a request,
    // hence two calls below.
    changelog().load_versions();
    changelog().load_versions();
    changelog().load_versions();
    EXPECT_EQ(backend_->calls_of(kListChangelogs).size(), 2u);
    // The first fetch's answer arrives late: it never lands.
    complete(kListChangelogs, Summaries{{"1.0.0", "", "", "", false}});
    // The store is still waiting for the second request. Accepting the first answer here would put
    // version 1.0.0 in the list.
    EXPECT_EQ(changelog().versions_state(), VersionListState::Loading);
    complete(kListChangelogs, Summaries{{"2.0.0", "", "", "", false}});
    ASSERT_EQ(changelog().versions().size(), 1u);
    EXPECT_EQ(changelog().versions()[0].version, "2.0.0");
}

TEST_F(ChangelogStoreTest, ShowingARecordLeavesTheList) {
    changelog().load_versions();
    changelog().open_version(record("2.0.0", "x"));
    converted();
    EXPECT_FALSE(changelog().showing_versions());
}

}  // namespace
}  // namespace zm_ui::testing

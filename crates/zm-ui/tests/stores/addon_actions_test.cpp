/*
 * Runs add-on installs and removals from the click to the backend's answer. run_action() picks the
 * request from the loaded list, the fake backend holds it until complete() answers, and the tests
 * then look at the action state, the error texts, the sounds played and the log. Settling after a
 * step lets queued work run before anything is checked. The fixture replaces the audio output with
 * a recording one, so the start sound can be counted.
 */
#include <memory>
#include <string>
#include <vector>

#include "../recording_audio_output.h"
#include "store_fixture.h"
#include "zm_core/command_error.h"
#include "zm_log/logger.h"
#include "zm_test/log_capture.h"
#include "zm_ui/assets.h"
#include "zm_ui/sounds.h"

namespace zm_ui::testing {
namespace {

using state::addons::AddonActionState;
using Kind = state::addons::AddonActionState::Kind;
using zm_core::CommandError;
using zm_core::CommandErrorCode;

// The fake backend keeps calls under these numbers; complete(), first_args() and calls_of() select
// them by the same value.
constexpr int kInstallAddon = 31;
constexpr int kRemoveAddon = 32;

zm_core::AddonListItem entry(std::string slug, bool installed) {
    zm_core::AddonListItem item;
    item.slug = std::move(slug);
    // Copied from the item, because the parameter has already been moved from.
    item.name = item.slug;
    item.installed = installed;
    return item;
}

zm_core::CommandResult failure(CommandErrorCode code, std::string message) {
    return std::unexpected(CommandError::make(code, std::move(message)));
}

class AddonActionsTest : public StoreTest {
  protected:
    void SetUp() override {
        // The base goes first, since app() is used right after it.
        StoreTest::SetUp();
        app().set_sounds(
            sound::open_output(zm_test::RecordingAudioOutput::opener(played_), assets::get));
    }
    state::addons::AddonsStore& addons() { return *stores().addons; }
    // Puts the list into the store directly, with no list request to answer, so it also works in
    // the middle of an install.
    void deliver(std::vector<zm_core::AddonListItem> list) {
        addons().apply_list(std::move(list));
        settle();
    }
    // A slug that is not in the list counts as not installed, and so does every slug while no list
    // is loaded.
    bool installed(const std::string& slug) {
        for (const auto& e : addons().entries())
            if (e.slug == slug) return e.installed;
        return false;
    }
    // Uses the flag from the loaded list, while a test that calls action_state() itself can pass
    // any flag.
    AddonActionState state_of(const std::string& slug) {
        return addons().action_state(slug, installed(slug));
    }
    void click(const std::string& slug) {
        addons().run_action(slug);
        settle();
    }
    // Compares pointers with the sound set's start sound, so other sounds in the record are not
    // counted.
    std::size_t starts_played() const {
        std::size_t n = 0;
        for (const auto& p : *played_)
            if (p.sound == app_->sounds()->start) ++n;
        return n;
    }
    // Lines logged so far that contain `text`. The writer thread keeps the
    // order, so once a later marker line is in, every earlier line is too.
    std::size_t log_lines(const std::string& text) {
        const std::string marker = "[Test] log barrier " + std::to_string(++barrier_);
        zm_log::warn("{}", marker);
        zm_test::LogCapture::instance().wait_for(marker);
        return zm_test::LogCapture::instance().matching(text).size();
    }

    int barrier_ = 0;
    // Created with the fixture object, hence before SetUp() passes it to the output opener.
    zm_test::RecordingAudioOutput::Record played_ =
        std::make_shared<std::vector<zm_test::PlayedSound>>();
};

TEST_F(AddonActionsTest, TheActionStateFollowsTheBusyMaps) {
    deliver({entry("fresh", false), entry("kept", true), entry("slow", false)});
    // Both are made busy without a click. "quick" is not in the delivered list at all, so its busy
    // state comes from the busy map alone.
    addons().put_installing("slow", 0);
    addons().put_installing("quick", 40);
    settle();
    const struct {
        const char* slug;
        bool installed;
        AddonActionState want;
    } cases[] = {
        {"fresh", false, {Kind::Install, false, false, 0}},
        {"kept", true, {Kind::Remove, false, false, 0}},
        // Installing at 0 with no report yet: the pulse.
        {"slow", false, {Kind::Busy, true, false, 0}},
        // A percent above 0 is determinate even before any report was seen.
        {"quick", false, {Kind::Busy, true, true, 40}},
        // The caller's installed flag decides the variant of a busy card.
        {"quick", true, {Kind::Busy, false, true, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addons().action_state(c.slug, c.installed), c.want) << c.slug;

    // A report of 0 leaves the pulse; one above 0 makes it determinate; above
    // 100 counts as 100.
    addons().apply_progress("slow", 0);
    EXPECT_FALSE(state_of("slow").determinate);
    addons().apply_progress("slow", 150);
    // 150 is cut to 100, and the first report above 0 has switched the state from the pulse to a
    // determinate one.
    EXPECT_EQ(state_of("slow"), (AddonActionState{Kind::Busy, true, true, 100}));

    // "kept" is installed, so the click starts a removal. That is busy too, but with the install
    // flag off and never a percentage: the state stays at 0 and not determinate.
    click("kept");
    EXPECT_EQ(state_of("kept"), (AddonActionState{Kind::Busy, false, false, 0}));
}

TEST_F(AddonActionsTest, AClickInstallsOrRemovesByTheLoadedListAndBusyCardsIgnoreIt) {
    deliver({entry("zoom", false), entry("minimap", true)});
    // Attached after the list was delivered, so the count holds only the changes made by the two
    // clicks, one each.
    auto changes = count_changes(&addons());
    const auto sounds = played_->size();
    click("zoom");
    click("minimap");
    EXPECT_EQ(*changes, 2);
    EXPECT_EQ(first_args(kInstallAddon), std::vector<std::string>{"zoom"});
    EXPECT_EQ(first_args(kRemoveAddon), std::vector<std::string>{"minimap"});
    EXPECT_EQ(played_->size(), sounds) << "no sound on the click";

    // A second click on a busy card starts nothing and notifies nobody.
    click("zoom");
    click("minimap");
    EXPECT_EQ(*changes, 2);
    EXPECT_EQ(backend_->calls_of(kInstallAddon).size(), 1u);
    EXPECT_EQ(backend_->calls_of(kRemoveAddon).size(), 1u);

    // Without a loaded list every add-on counts as not installed.
    addons().load();
    settle();
    click("other");
    EXPECT_EQ(first_args(kInstallAddon), (std::vector<std::string>{"zoom", "other"}));
}

TEST_F(AddonActionsTest, AnInstallPlaysStartOnceAndARemovalNothing) {
    deliver({entry("zoom", false), entry("minimap", true)});
    // Both actions are under way at once, and each answer must reach its own add-on.
    click("zoom");
    click("minimap");
    complete(kInstallAddon, zm_core::CommandResult{});
    // A success flips the flag in the loaded entry; no new list is delivered here.
    EXPECT_TRUE(installed("zoom"));
    EXPECT_EQ(state_of("zoom").kind, Kind::Remove);
    EXPECT_EQ(starts_played(), 1u);
    // Taken after the install's sound, so the removal is measured on its own.
    const auto sounds = played_->size();
    complete(kRemoveAddon, zm_core::CommandResult{});
    EXPECT_FALSE(installed("minimap"));
    EXPECT_EQ(state_of("minimap").kind, Kind::Install);
    EXPECT_EQ(played_->size(), sounds);
}

TEST_F(AddonActionsTest, FailuresLeaveATextAndALogLineButACancelledInstallLeavesNeither) {
    const struct {
        bool install;
        // The message is trimmed before it is shown: "  timed out \n" becomes "timed out". If
        // nothing is left, as with " " or "", a fixed text for the download or the removal takes
        // its place.
        zm_core::CommandResult result;
        const char* text;  // nullptr: none
        const char* log;   // nullptr: none
    } cases[] = {
        {true, failure(CommandErrorCode::Network, "  timed out \n"), "timed out",
         "[UI] Addon download failed (a): "},
        {true, failure(CommandErrorCode::Integrity, " "), "Ошибка скачивания",
         "[UI] Addon download failed (a): "},
        {true, failure(CommandErrorCode::Cancelled, "Cancelled"), nullptr, nullptr},
        {false, failure(CommandErrorCode::AccessDenied, "busy file"), "busy file",
         "[UI] Addon delete failed (a): busy file"},
        {false, failure(CommandErrorCode::Internal, ""), "Ошибка удаления",
         "[UI] Addon delete failed (a): "},
        // A removal logs every kind, the cancellation too.
        {false, failure(CommandErrorCode::Cancelled, "Cancelled"), "Cancelled",
         "[UI] Addon delete failed (a): Cancelled"},
    };
    for (const auto& c : cases) {
        // The flag is the opposite of the wanted action, so one click starts an install for
        // `install` rows and a removal for the others. All rows share one store, which is why the
        // older texts have to go.
        deliver({entry("a", !c.install)});  // also clears older texts
        zm_test::LogCapture::instance().clear();
        click("a");
        // Attached after the click, whose own change must not count: the answer ends the busy
        // state and sets the text in a single notification.
        auto changes = count_changes(&addons());
        complete(c.install ? kInstallAddon : kRemoveAddon, c.result);
        EXPECT_EQ(*changes, 1);
        EXPECT_FALSE(state_of("a").busy());
        EXPECT_EQ(installed("a"), !c.install) << "the flag stays as it was";
        const auto& errors = addons().errors();
        if (c.text) {
            ASSERT_TRUE(errors.contains("a")) << c.text;
            EXPECT_EQ(errors.at("a"), c.text);
        } else {
            EXPECT_FALSE(errors.contains("a")) << "a cancelled install is no error";
        }
        if (c.log) {
            EXPECT_TRUE(log_has(c.log)) << c.log;
        } else {
            // A count of zero means something only once earlier lines have arrived, so this goes
            // through the marker in log_lines().
            EXPECT_EQ(log_lines("Addon download failed"), 0u);
        }
    }
}

TEST_F(AddonActionsTest, ACancelledInstallKeepsAnOlderTextAndASuccessClearsIt) {
    deliver({entry("a", false)});
    click("a");
    complete(kInstallAddon, failure(CommandErrorCode::Network, "offline"));
    click("a");
    complete(kInstallAddon, failure(CommandErrorCode::Cancelled, "Cancelled"));
    // The text of the first attempt is still there after a second click and its cancellation; only
    // the success further down removes it.
    EXPECT_EQ(addons().errors().at("a"), "offline");
    // A cancellation has to leave both collections, or the card would stay busy or the next
    // install would start as determinate.
    EXPECT_TRUE(addons().installing().empty());
    EXPECT_TRUE(addons().progressed().empty());
    click("a");
    complete(kInstallAddon, zm_core::CommandResult{});
    EXPECT_FALSE(addons().errors().contains("a"));
}

TEST_F(AddonActionsTest, AReloadMidInstallClearsTextsAndStaysBusy) {
    deliver({entry("a", false), entry("b", true)});
    click("b");
    // Leaves a text behind for the reload to clear.
    complete(kRemoveAddon, failure(CommandErrorCode::AccessDenied, "locked"));
    click("a");
    addons().apply_progress("a", 40);
    deliver({entry("a", false), entry("b", true)});
    EXPECT_TRUE(addons().errors().empty());
    EXPECT_EQ(state_of("a"), (AddonActionState{Kind::Busy, true, true, 40}));
    complete(kInstallAddon, zm_core::CommandResult{});
    // The entry that was clicked no longer exists, so the result has to find its target by slug.
    EXPECT_TRUE(installed("a")) << "the result marks the new list's entry";
}

TEST_F(AddonActionsTest, PlayWaitsForInstallsButNotForRemovals) {
    load_settings();
    deliver({entry("a", false), entry("b", true)});
    // Gives Play a usable name, so that the running install is the only thing left to stop it.
    stores().auth->on_nickname_changed("Steve");
    settle();
    click("a");
    stores().launch->play();
    settle();
    EXPECT_TRUE(backend_->calls_of(kLaunchGame).empty()) << "an install blocks the start";
    ASSERT_TRUE(stores().overlay->notice().has_value());
    EXPECT_EQ(stores().overlay->notice()->title, "Идёт загрузка дополнений");
    // Ends the block. The removal started next is left unanswered, so the second Play runs while
    // it is still pending.
    complete(kInstallAddon, zm_core::CommandResult{});

    click("b");
    stores().launch->play();
    settle();
    EXPECT_EQ(backend_->calls_of(kLaunchGame).size(), 1u) << "a removal does not";
}

TEST_F(AddonActionsTest, AResultForAGoneStoreIsDropped) {
    deliver({entry("a", false)});
    click("a");
    // Deletes the store while its request is open. addons() must not be called from here on,
    // because it dereferences the pointer.
    delete stores().addons.data();
    settle();
    complete(kInstallAddon, failure(CommandErrorCode::Network, "late"));
    // This failure would log a line if the store were alive, so the missing line shows that the
    // handler did no work.
    EXPECT_EQ(log_lines("Addon download failed"), 0u);
}

}  // namespace
}  // namespace zm_ui::testing

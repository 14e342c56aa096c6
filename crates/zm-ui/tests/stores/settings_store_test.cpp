/*
 * Drives the settings store against a fake backend and a clock the tests move by hand. A test
 * starts an action, lets the queued work run with settle() or advance(), then answers the pending
 * backend call with complete() and reads the store. Two copies of the settings matter throughout:
 * saved(), which takes new values before the core answers, and draft(), which lives from
 * begin_edit() to commit() or discard_draft(). Name edits and dialog commits end in the same save
 * call, but a failed name save is just logged, while a commit also drives the saved_until()
 * feedback and the message box.
 */
#include "store_fixture.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using state::settings::ram_slider_for;
using state::settings::SettingsToggle;
using zm_core::CommandError;
using zm_core::CommandErrorCode;
using zm_core::CommandResult;

// saved_folders() and first_args(kSaveSettings) read the same calls from two sides: the first
// argument is the user name, the second the game folder. Changing the argument order of the save
// call breaks both readings.
class SettingsStoreTest : public StoreTest {
  protected:
    state::settings::SettingsStore& settings() { return *stores().settings; }
    // The game folder of each save sent so far.
    std::vector<std::string> saved_folders() const {
        std::vector<std::string> folders;
        for (const auto& call : backend_->calls_of(kSaveSettings))
            folders.push_back(call.args.at(1));
        return folders;
    }
    // The assertions here never read the error code; the message is the part that a log line or a
    // box would carry.
    static CommandResult failed(std::string message) {
        return std::unexpected(
            CommandError::make(CommandErrorCode::AccessDenied, std::move(message)));
    }
};

// The expected labels fit five evenly spaced points from min_mb to max_mb, each rounded to the
// nearest even number of gigabytes, halves up. For 8192 MB the range is 2 to 5 GB, so the points
// 2, 2.75, 3.5, 4.25 and 5 give 2, 2, 4, 4 and 6. The last label can therefore name more than
// max_mb allows.
TEST_F(SettingsStoreTest, SliderBoundsAndLabelsFollowTheMachinesMemory) {
    using Labels = std::vector<std::string>;
    struct Case {
        std::uint64_t system_mb;
        std::uint32_t max_mb;
        Labels labels;
    };
    const Case cases[] = {
        {1024, 2048, Labels(5, "2 GB")},
        {4096, 2048, Labels(5, "2 GB")},
        {8192, 5120, {"2 GB", "2 GB", "4 GB", "4 GB", "6 GB"}},
        {16384, 11264, {"2 GB", "4 GB", "6 GB", "8 GB", "12 GB"}},
        {32768, 22528, {"2 GB", "8 GB", "12 GB", "18 GB", "22 GB"}},
    };
    for (const auto& c : cases) {
        const auto slider = ram_slider_for(c.system_mb);
        EXPECT_EQ(slider.max_mb, c.max_mb) << c.system_mb;
        EXPECT_EQ(slider.labels, c.labels) << c.system_mb;
        // The minimum does not shrink with the machine. At 1024 and 4096 MB the maximum equals it,
        // so the slider holds one value and the five labels are the same.
        EXPECT_EQ(slider.min_mb, 2048u);
        EXPECT_EQ(slider.step_mb, 512u);
        EXPECT_EQ(slider.system_mb, c.system_mb);
    }
    // Unknown memory keeps the fixed presets.
    EXPECT_EQ(ram_slider_for(0), zm_logic::launch::ram_presets());
    EXPECT_EQ(settings().ram_slider(), zm_logic::launch::ram_presets()) << "before the load";
}

// A value inside the slider's range is kept as it is, even off the 512 MB step (3000, 5000), and
// the maximum itself counts as inside (11264). A value outside is replaced by advice, not moved to
// the nearest end: 6000 on an 8192 MB machine is above the maximum of 5120 and becomes 4096. With
// unknown memory there is no advice: 0 stays 0, and 40000 is cut to 32768.
TEST_F(SettingsStoreTest, TheLoadCorrectsMemoryOutsideTheSlider) {
    struct Case {
        std::uint32_t ram;
        std::uint64_t system_mb;
        std::uint32_t kept;
    };
    const Case cases[] = {
        {0, 16384, 8192},
        {20000, 16384, 8192},
        {3000, 16384, 3000},
        {6000, 8192, 4096},
        {11264, 16384, 11264},
        {5000, 65536, 5000},
        {50000, 65536, 8192},  // the advice is never above 8192
        {0, 3000, 2048},       // nor below the slider's minimum
        {0, 0, 0},
        {40000, 0, 32768},
    };
    for (const auto& c : cases) {
        zm_core::Settings read;
        read.ram = c.ram;
        // The same store takes the cases one after another, so a later apply_loaded() has to
        // replace what the earlier one left.
        settings().apply_loaded(read, c.system_mb);
        EXPECT_EQ(settings().saved().ram, c.kept) << c.ram << " on " << c.system_mb;
    }
}

TEST_F(SettingsStoreTest, TheLoadReadsSettingsThenMemoryAndAppliesTheSwitches) {
    settings().begin_edit();  // the dialog opened before the load
    // The load asks for the settings and, once they are answered, for the memory size. loaded()
    // turns true after both, because the memory value is checked against the machine before it is
    // taken over.
    app().detach(settings().load());
    settle();
    EXPECT_EQ(backend_->pending(kSystemMemory), 0u) << "settings first";
    zm_core::Settings read;
    read.username = "Steve";
    // 3072 lies inside the slider of a 16384 MB machine, so the load leaves it alone and the whole
    // struct can be compared below.
    read.ram = 3072;
    read.sounds_enabled = false;
    read.terminal_bg_enabled = false;
    complete(kGetSettings, read);
    EXPECT_FALSE(settings().loaded());
    complete(kSystemMemory, std::uint64_t{16384});
    EXPECT_TRUE(settings().loaded());
    EXPECT_EQ(settings().saved(), read);
    EXPECT_EQ(settings().draft(), read) << "the open dialog shows the loaded values";
    EXPECT_EQ(settings().ram_slider().max_mb, 11264u);
    EXPECT_TRUE(stores().background->animation_off());
    app().set_sounds(sound::Sounds{});
    // The first flag is the sounds, the second the terminal background. The background flag is
    // inverted on its way: true means that animation_off() is false.
    state::settings::apply_ui_settings(app(), false, true);
    EXPECT_FALSE(app().sounds()->enabled);
    EXPECT_FALSE(stores().background->animation_off());
    EXPECT_TRUE(backend_->calls_of(kSaveSettings).empty()) << "loading saves nothing";
}

// The store takes over each name as typed, valid or not; validity decides just whether the core is
// asked to save. The cases pin the length limits: 3 characters pass and 2 do not, 16 pass and 17
// do not. The Cyrillic name has a fitting length and fails by its letters.
TEST_F(SettingsStoreTest, OnlyValidNicknamesAreSaved) {
    load_settings();
    settings().begin_edit();
    const std::pair<std::string, bool> cases[] = {
        {"ab", false},
        {"abc", true},
        {"a b c", false},
        {"Игрок", false},
        {"A_23456789012345", true},
        {"A_234567890123456", false},
    };
    for (const auto& [name, saved] : cases) {
        // Forgets the calls of the earlier names, so that first_args() shows what this name alone
        // caused.
        backend_->clear_calls();
        settings().set_username(name);
        settle();
        EXPECT_EQ(settings().saved().username, name);
        EXPECT_EQ(settings().draft()->username, name);
        EXPECT_EQ(first_args(kSaveSettings),
                  saved ? std::vector<std::string>{name} : std::vector<std::string>{})
            << name;
    }
}

// Name saves do not replace one another the way dialog commits do: both calls go out, and the last
// one typed must be the last to arrive, or the core would keep the older name.
TEST_F(SettingsStoreTest, SavesReachTheCoreInTheOrderTyped) {
    load_settings();
    settings().set_username("Alex");
    settings().set_username("Steve");
    settle();
    EXPECT_EQ(first_args(kSaveSettings), (std::vector<std::string>{"Alex", "Steve"}));
    // Answers in any order change nothing in the store.
    complete(kSaveSettings, zm_core::CommandResult{});
    complete(kSaveSettings, zm_core::CommandResult{});
    EXPECT_EQ(settings().saved().username, "Steve");
}

// Before the load the store holds defaults, and a save sends more than the name, so writing then
// would overwrite the file with them. The name is kept aside, laid over the loaded settings, and
// sent once with its latest value; the memory size still comes from the file.
TEST_F(SettingsStoreTest, ANameTypedBeforeTheLoadWaitsAndWinsOverTheFile) {
    app().detach(settings().load());
    settings().set_username("Ste");
    settings().set_username("Steve");
    settle();
    EXPECT_TRUE(backend_->calls_of(kSaveSettings).empty()) << "no defaults are written";
    zm_core::Settings read;
    read.username = "Old";
    read.ram = 6144;
    read.java_path = "/opt/java";
    complete(kGetSettings, read);
    complete(kSystemMemory, std::uint64_t{16384});
    EXPECT_EQ(settings().saved().username, "Steve");
    EXPECT_EQ(settings().saved().ram, 6144u);
    EXPECT_EQ(first_args(kSaveSettings), std::vector<std::string>{"Steve"}) << "one save";

    // An invalid name typed before the load replaces the name but is not saved.
    app_ = std::make_unique<AppContext>(platform_, time_);
    // The second half needs a store that has not loaded yet, hence a new app and backend. The new
    // backend also starts with an empty call list, which the last check relies on.
    backend_ = std::make_shared<zm_test::FakeBackend>();
    with_stores();
    stores().settings->set_username("x");
    load_settings(read);
    EXPECT_EQ(stores().settings->saved().username, "x");
    EXPECT_TRUE(backend_->calls_of(kSaveSettings).empty());
}

TEST_F(SettingsStoreTest, AFailedSaveIsLogged) {
    load_settings();
    settings().set_username("Steve");
    settle();
    complete(kSaveSettings, zm_core::CommandResult(std::unexpected(zm_core::CommandError::make(
                                zm_core::CommandErrorCode::AccessDenied, "denied"))));
    EXPECT_TRUE(log_has("[UI] Failed to save settings: denied"));
    // A failure does not roll the name back: the store goes on showing what was typed.
    EXPECT_EQ(settings().saved().username, "Steve");
}

TEST_F(SettingsStoreTest, DraftEditsNeedADraftAndSaveCommitsIt) {
    load_settings();
    app().set_sounds(sound::Sounds{});
    const auto changes = count_changes(&settings());
    // Without a draft the setters change nothing and return false, and commit() sends no save.
    EXPECT_FALSE(settings().toggle(SettingsToggle::SoundsEnabled));
    EXPECT_FALSE(settings().set_draft_ram(3072));
    EXPECT_FALSE(settings().set_draft_gpu(2));
    EXPECT_FALSE(settings().set_draft_java_path("/opt/java"));
    settings().discard_draft();
    settings().commit();
    settle();
    EXPECT_EQ(*changes, 1) << "only the java path notifies, for the field to show the value";
    EXPECT_EQ(settings().saved(), zm_core::Settings{});
    EXPECT_TRUE(backend_->calls_of(kSaveSettings).empty());

    settings().begin_edit();
    // toggle() returns the new value of the switch: the first three are on by default and turn
    // off, ReopenLauncher is off and turns on.
    EXPECT_EQ(settings().toggle(SettingsToggle::SoundsEnabled), false);
    EXPECT_EQ(settings().toggle(SettingsToggle::TerminalBgEnabled), false);
    EXPECT_EQ(settings().toggle(SettingsToggle::AutoConnect), false);
    EXPECT_EQ(settings().toggle(SettingsToggle::ReopenLauncher), true);
    EXPECT_TRUE(settings().set_draft_ram(3072));
    // The setter reports whether the draft changed, so repeating the same value gives false.
    EXPECT_FALSE(settings().set_draft_ram(3072));
    EXPECT_TRUE(settings().set_draft_gpu(2));
    EXPECT_TRUE(settings().set_draft_java_path("/opt/java"));
    EXPECT_TRUE(app().sounds()->enabled) << "nothing acts before Save";
    EXPECT_FALSE(stores().background->animation_off());

    settings().commit();
    settle();
    EXPECT_FALSE(settings().draft());
    EXPECT_EQ(settings().saved().ram, 3072u);
    EXPECT_EQ(settings().saved().java_path, "/opt/java");
    EXPECT_EQ(settings().saved().gpu_preference, zm_core::GpuPreference::Discrete);
    EXPECT_TRUE(settings().saved().reopen_launcher);
    // The interface follows before the core has answered.
    EXPECT_FALSE(app().sounds()->enabled);
    EXPECT_TRUE(stores().background->animation_off());
    EXPECT_EQ(backend_->pending(kSaveSettings), 1u);
    EXPECT_FALSE(settings().saved_until());

    complete(kSaveSettings, CommandResult{});
    ASSERT_TRUE(settings().saved_until());
    // The feedback time counts from the core's answer, not from commit(). The two steps below pin
    // its end: still set after 1499 ms, cleared at 1500 ms.
    EXPECT_EQ(*settings().saved_until(), time_.now() + 1500ms);
    advance(1499ms);
    EXPECT_TRUE(settings().saved_until());
    advance(1ms);
    EXPECT_FALSE(settings().saved_until());
    EXPECT_TRUE(platform_.shown_boxes.empty());

    // A draft dropped by closing leaves the saved settings alone.
    settings().begin_edit();
    settings().set_draft_ram(4096);
    settings().discard_draft();
    EXPECT_FALSE(settings().draft());
    EXPECT_EQ(settings().saved().ram, 3072u);
}

// Cancelling drops the older task in the store, not its call: the backend still holds both, and
// the older answer arrives first with nobody left to act on it.
TEST_F(SettingsStoreTest, ANewerSaveCancelsTheOlderOneAndItsFeedback) {
    load_settings();
    settings().begin_edit();
    settings().commit();
    advance(100ms);
    settings().begin_edit();
    settings().set_draft_ram(5120);
    settings().commit();
    settle();
    ASSERT_EQ(backend_->pending(kSaveSettings), 2u);
    complete(kSaveSettings, failed("older"));
    EXPECT_FALSE(settings().saved_until()) << "the older task is gone";
    EXPECT_TRUE(platform_.shown_boxes.empty());
    complete(kSaveSettings, CommandResult{});
    ASSERT_TRUE(settings().saved_until());

    // A third save while the feedback shows: the older timer no longer clears it.
    advance(1000ms);
    settings().begin_edit();
    settings().commit();
    settle();
    complete(kSaveSettings, CommandResult{});
    // Counted from the second save's answer, the third is answered at 1000 ms and this step ends
    // at 1600 ms. The second timer would have cleared the feedback at 1500 ms; the third runs
    // until 2500 ms, where the last step ends.
    advance(600ms);
    EXPECT_TRUE(settings().saved_until()) << "the newer save's 1.5 s run on";
    advance(900ms);
    EXPECT_FALSE(settings().saved_until());
}

// The box prefers the display text and falls back to the message when the display is blank, where
// spaces and tabs count as blank. The log line carries the message in each case.
TEST_F(SettingsStoreTest, AFailedSaveShowsTheDisplayTextOrTheMessage) {
    struct Case {
        std::string message;
        std::string display;
        std::string shown;
    };
    const Case cases[] = {
        {"disk full", "Диск заполнен", "Диск заполнен"},
        {"disk full", " \t ", "disk full"},
        {"", "", "Неизвестная ошибка"},  // what an empty message displays
    };
    load_settings();
    for (const auto& c : cases) {
        settings().begin_edit();
        settings().commit();
        settle();
        CommandError error = CommandError::make(CommandErrorCode::AccessDenied, c.message);
        // For the empty message the display stays as make() left it, so the text expected in the
        // third case is not supplied by the test.
        if (!c.message.empty()) error.display = c.display;
        complete(kSaveSettings, CommandResult(std::unexpected(error)));
        ASSERT_FALSE(platform_.shown_boxes.empty());
        const auto box = platform_.shown_boxes.back();
        EXPECT_EQ(box.title, "Zelmora Launcher");
        EXPECT_EQ(box.text, c.shown);
        EXPECT_FALSE(box.critical);
        EXPECT_FALSE(box.warning);
        EXPECT_TRUE(log_has("[UI] Failed to save settings: " + c.message));
        EXPECT_FALSE(settings().saved_until());
    }
    EXPECT_EQ(platform_.shown_boxes.size(), 3u);
}

// A save sent while the core moves the game folder would be written after the
// move and name the old, emptied folder: saves wait and carry the new one.
TEST_F(SettingsStoreTest, SavesDuringAFolderChangeWaitAndNameTheNewFolder) {
    zm_core::Settings read;
    read.game_dir = "/old";
    load_settings(read);
    settings().begin_edit();
    // FolderChange marks the change as running for as long as it lives. The optional lets the test
    // end it at a chosen point with reset(), which releases the held saves.
    std::optional<state::settings::SettingsStore::FolderChange> change;
    change.emplace(settings());
    EXPECT_TRUE(settings().folder_change_running());

    settings().set_draft_ram(3072);
    settings().commit();
    settings().set_username("Steve");
    settle();
    EXPECT_TRUE(backend_->calls_of(kSaveSettings).empty()) << "held";
    EXPECT_EQ(settings().saved().ram, 3072u) << "the interface has the values at once";

    settings().set_game_dir("/new");
    change.reset();
    settle();
    EXPECT_FALSE(settings().folder_change_running());
    EXPECT_EQ(saved_folders(), (std::vector<std::string>{"/new", "/new"}));
    // A held save keeps the name it was asked with, empty for the commit and "Steve" for the later
    // edit, but takes the folder when it is sent. That is why both name "/new".
    EXPECT_EQ(first_args(kSaveSettings), (std::vector<std::string>{"", "Steve"}))
        << "in the order asked for";
    complete(kSaveSettings, CommandResult{});
    EXPECT_TRUE(settings().saved_until()) << "the dialog's save keeps its feedback";

    // A failed change leaves the saved folder, which the held save then names.
    settings().begin_edit();
    change.emplace(settings());
    // No set_game_dir() follows this time, which is how a failed change looks to the store.
    settings().commit();
    settle();
    change.reset();
    settle();
    EXPECT_EQ(saved_folders().back(), "/new");
}

// The open dialog has to receive the new folder too, or a later commit would write the draft's old
// folder back. Without a dialog the call must not create a draft.
TEST_F(SettingsStoreTest, AGameFolderChangeWritesSavedAndDraft) {
    load_settings();
    settings().set_game_dir("/games/zm");
    EXPECT_EQ(settings().saved().game_dir, "/games/zm");
    EXPECT_FALSE(settings().draft());
    settings().begin_edit();
    settings().set_game_dir("");
    EXPECT_EQ(settings().saved().game_dir, "");
    EXPECT_EQ(settings().draft()->game_dir, "");
}

}  // namespace
}  // namespace zm_ui::testing

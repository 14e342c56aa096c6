/*
 * Covers how the add-on list gets loaded and what the dialog on top of it does. load() sends a
 * request, the answer decides between Empty and Loaded and sets the offline flag, and progress
 * events move the installs meanwhile. Tests with a dialog open and close it through the overlay
 * store and then look at the requests made and at the loading clock. That clock needs an open
 * dialog, a visible window, a running install and motion that is not reduced.
 */
#include "modals/addons.h"
#include "modals/dialogs.h"
#include "store_fixture.h"
#include "views/play.h"
#include "zm_ui/windows.h"

namespace zm_ui::testing {
namespace {

using namespace std::chrono_literals;
using state::addons::AddonListState;
using state::overlay::ModalKind;
namespace event = zm_core::event;

zm_core::AddonListItem addon(std::string slug, bool local_only = false) {
    zm_core::AddonListItem item;
    item.slug = std::move(slug);
    item.name = item.slug;
    item.local_only = local_only;
    return item;
}

using Installing = std::vector<std::pair<std::string, std::uint8_t>>;

class AddonsStoreTest : public StoreTest {
  protected:
    state::addons::AddonsStore& addons() { return *stores().addons; }
    std::size_t requests() { return backend_->calls_of(kListAddons).size(); }
    // Answers a list request, so a load() has to come before it.
    void deliver(std::vector<zm_core::AddonListItem> list) {
        complete(kListAddons, std::move(list));
    }
    void open_dialog() {
        stores().overlay->open(ModalKind::Addons);
        settle();
    }
    void close_dialog() {
        stores().overlay->close(ModalKind::Addons);
        settle();
    }
    // The rate is empty while the clock stands still.
    bool clock_running() { return stores().clock->running_rate().has_value(); }
};

TEST_F(AddonsStoreTest, ASecondLoadWhileTheFirstRunsStartsNothing) {
    auto changes = count_changes(&addons());
    addons().load();
    addons().load();
    settle();
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(addons().list(), AddonListState::Loading);
    // One change for two calls: the second load() neither sends a request nor notifies.
    EXPECT_EQ(*changes, 1);
    deliver({addon("zoomify")});
    EXPECT_EQ(addons().list(), AddonListState::Loaded);
    ASSERT_EQ(addons().entries().size(), 1u);
    EXPECT_EQ(addons().entries()[0].slug, "zoomify");
    EXPECT_EQ(*changes, 2);

    // Loading again drops the old entries until the new list arrives.
    addons().load();
    // No answer has been given yet, so it is load() itself that empties the list.
    EXPECT_TRUE(addons().entries().empty());
    EXPECT_EQ(requests(), 2u);
}

TEST_F(AddonsStoreTest, TheListDecidesEmptyLoadedAndOffline) {
    struct Case {
        std::vector<zm_core::AddonListItem> list;
        // One entry marked local_only is enough to make the whole list offline. An empty list has
        // no such entry and so counts as online.
        AddonListState state;
        bool offline;
    };
    const Case cases[] = {
        {{}, AddonListState::Empty, false},
        {{addon("a"), addon("b")}, AddonListState::Loaded, false},
        {{addon("a"), addon("b", true)}, AddonListState::Loaded, true},
        {{}, AddonListState::Empty, false},  // offline falls back with an empty list
    };
    // The rows run on one store, so the last one also shows that the offline flag of the row
    // before is reset.
    for (const auto& c : cases) {
        addons().load();
        deliver(c.list);
        EXPECT_EQ(addons().list(), c.state);
        EXPECT_EQ(addons().offline(), c.offline);
        EXPECT_EQ(addons().entries().size(), c.list.size());
    }
}

TEST_F(AddonsStoreTest, ProgressReportsThroughTheEventPump) {
    addons().put_installing("zoomify", 0);
    settle();
    auto changes = count_changes(&addons());
    struct Step {
        zm_core::CoreEvent report;
        std::uint8_t percent;
        bool progressed;
        // A running total, not the changes of one step: the two reports that take effect bring it
        // to 2, and the ignored ones leave it alone.
        int changes;
    };
    const Step steps[] = {
        {event::AddonProgress{0, 1.0, "zoomify"}, 0, false, 0},     // 0 is ignored
        {event::AddonProgress{40, 1.0, "sodium"}, 0, false, 0},     // not installing
        {event::AddonProgress{40, 1.0, "zoomify"}, 40, true, 1},    //
        {event::AddonProgress{150, 1.0, "zoomify"}, 100, true, 2},  // capped
        {event::AddonProgress{0, 1.0, "zoomify"}, 100, true, 2},    // 0 keeps the last
    };
    for (const auto& step : steps) {
        event(step.report);
        // Compares the whole list, so a report for an add-on that is not installing must not add
        // an entry either.
        EXPECT_EQ(addons().installing(), (Installing{{"zoomify", step.percent}}));
        EXPECT_EQ(addons().progressed().contains("zoomify"), step.progressed);
        EXPECT_EQ(*changes, step.changes);
    }
    EXPECT_FALSE(addons().progressed().contains("sodium"));
}

TEST_F(AddonsStoreTest, AReloadKeepsInstallsAndRebuildsProgressed) {
    addons().put_installing("zoomify", 0);
    addons().put_installing("sodium", 0);
    // Only this one gets a report above 0, so after the reload only "zoomify" may count as
    // progressed, while "sodium" stays at 0.
    addons().apply_progress("zoomify", 40);
    settle();
    addons().load();
    deliver({addon("zoomify"), addon("sodium")});
    EXPECT_EQ(addons().installing(), (Installing{{"zoomify", 40}, {"sodium", 0}}));
    EXPECT_EQ(addons().progressed(), (std::set<std::string>{"zoomify"}));
    EXPECT_TRUE(addons().errors().empty());
}

TEST_F(AddonsStoreTest, AListForAReleasedStoreIsDropped) {
    addons().load();
    // The request is still open when the store goes, so the answer arrives with nobody to take it.
    delete stores().addons.data();
    deliver({addon("zoomify")});
    EXPECT_TRUE(stores().addons.isNull());
}

TEST_F(AddonsStoreTest, TheAddonsButtonLoadsTheListOnce) {
    // The dialog has to exist before the button is used, since it reacts to being opened and asks
    // for the list too. That second load falls into the first one's run and sends nothing.
    modals::addons::AddonsModal dialog(modals::addons_modal_deps(app()));
    views::play::open_addons(app());
    settle();
    EXPECT_TRUE(stores().overlay->is_open(ModalKind::Addons));
    EXPECT_EQ(requests(), 1u) << "the button and the opening dialog share one request";
}

TEST_F(AddonsStoreTest, EveryOpeningOfTheDialogRequestsTheList) {
    modals::addons::AddonsModal dialog(modals::addons_modal_deps(app()));
    open_dialog();
    EXPECT_TRUE(dialog.watch().open);
    EXPECT_EQ(requests(), 1u);
    // Ends the first request. Were it still open, the load of the second opening would be ignored
    // and the count below would stay at 1.
    deliver({addon("zoomify")});
    // Another dialog opening above it is no new opening of this one.
    stores().overlay->open(ModalKind::Support);
    settle();
    EXPECT_EQ(requests(), 1u);
    close_dialog();
    EXPECT_FALSE(dialog.watch().open);
    open_dialog();
    EXPECT_EQ(requests(), 2u);
}

TEST_F(AddonsStoreTest, TheLoadingClockRunsOnlyWhenEveryConditionHolds) {
    modals::addons::AddonsModal dialog(modals::addons_modal_deps(app()));
    EXPECT_FALSE(clock_running());
    // From here on the conditions are switched one at a time: first an install without the dialog,
    // then the dialog, then the window away and back, and last the dialog closed again.
    addons().put_installing("zoomify", 10);
    settle();
    EXPECT_FALSE(clock_running()) << "the dialog is closed";
    open_dialog();
    EXPECT_TRUE(clock_running());
    EXPECT_EQ(stores().clock->running_rate(), 60u);

    windows::update_status_visible(app(), false);
    settle();
    EXPECT_FALSE(clock_running()) << "the window is away";
    windows::update_status_visible(app(), true);
    settle();
    EXPECT_TRUE(clock_running());

    close_dialog();
    EXPECT_FALSE(clock_running());
    // The dialog's own view must agree with the shared clock.
    EXPECT_FALSE(dialog.watch().clock_running);
}

TEST_F(AddonsStoreTest, TheLoadingClockWaitsForWork) {
    modals::addons::AddonsModal dialog(modals::addons_modal_deps(app()));
    open_dialog();
    EXPECT_FALSE(clock_running()) << "nothing installs";
    // Being in the installing list is what counts as work; a percent of 0 is enough.
    addons().put_installing("zoomify", 0);
    settle();
    EXPECT_TRUE(clock_running());
}

TEST_F(AddonsStoreTest, WithReduceMotionTheLoadingClockNeverRuns) {
    // Set before the dialog is built. An install runs and the dialog is open, which is enough to
    // start the clock in the tests above, so the setting is what holds it back.
    app().set_reduce_motion(true);
    modals::addons::AddonsModal dialog(modals::addons_modal_deps(app()));
    addons().put_installing("zoomify", 10);
    open_dialog();
    EXPECT_FALSE(clock_running());
    EXPECT_FALSE(dialog.watch().clock_running);
}

}  // namespace
}  // namespace zm_ui::testing

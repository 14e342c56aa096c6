/*
 * Checks how stores tell their observers about changes: a store marks itself while an update scope
 * is open, and UpdateQueue emits the changed signals when the outermost scope ends. The stores in
 * a test share one queue, so their changes are delivered together.
 */
#include "zm_ui/store.h"

#include <gtest/gtest.h>

#include <vector>

namespace zm_ui::testing {
namespace {

class Counter : public Store {
  public:
    using Store::Store;
    // The scope must be open before notify() marks the store. Inside an outer scope this one nests
    // and delivers nothing by itself.
    void bump() {
        auto scope = update();
        ++value_;
        notify();
    }
    void set(int value) {
        // An equal value returns before a scope is opened, so observers are not called.
        if (value == value_) return;
        auto scope = update();
        value_ = value;
        notify();
    }
    int value() const { return value_; }

  private:
    int value_ = 0;
};

TEST(StoreTest, OneUpdateNotifiesEachChangedStoreOnceAfterItEnds) {
    UpdateQueue updates;
    Counter a(updates);
    Counter b(updates);
    Counter untouched(updates);
    std::vector<std::string> seen;
    QObject::connect(&a, &Store::changed,
                     [&] { seen.push_back("a=" + std::to_string(a.value())); });
    QObject::connect(&b, &Store::changed,
                     [&] { seen.push_back("b=" + std::to_string(b.value())); });
    QObject::connect(&untouched, &Store::changed, [&] { seen.push_back("untouched"); });
    {
        auto scope = updates.begin();
        b.bump();
        a.bump();
        a.bump();
        a.set(2);  // no change: no extra mark
        EXPECT_TRUE(seen.empty()) << "nothing is delivered inside the update";
    }
    // Order follows the first mark, so b comes before a. Values are read at delivery, so two bumps
    // of a give a single "a=2".
    EXPECT_EQ(seen, (std::vector<std::string>{"b=1", "a=2"}));

    seen.clear();
    a.bump();  // outside an update: an update of its own
    EXPECT_EQ(seen, (std::vector<std::string>{"a=3"}));
}

TEST(StoreTest, ChangesMadeByAnObserverAreDeliveredToo) {
    UpdateQueue updates;
    Counter source(updates);
    Counter follower(updates);
    int follower_notified = 0;
    // Runs during delivery: source becomes 1, so follower is set to 10 and marked while the queue
    // is already being emptied.
    QObject::connect(&source, &Store::changed, [&] { follower.set(source.value() * 10); });
    QObject::connect(&follower, &Store::changed, [&] { ++follower_notified; });
    source.bump();
    EXPECT_EQ(follower.value(), 10);
    EXPECT_EQ(follower_notified, 1);
}

TEST(StoreTest, AStoreReleasedBeforeDeliveryIsSkipped) {
    UpdateQueue updates;
    auto doomed = std::make_unique<Counter>(updates);
    Counter kept(updates);
    int kept_notified = 0;
    QObject::connect(&kept, &Store::changed, [&] { ++kept_notified; });
    {
        auto scope = updates.begin();
        doomed->bump();
        kept.bump();
        // Destroyed after it was marked but before the scope ends, so the queue must not reach it
        // through a dangling pointer.
        doomed.reset();
    }
    EXPECT_EQ(kept_notified, 1);
}

}  // namespace
}  // namespace zm_ui::testing
